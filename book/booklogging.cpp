/*
 * Defines the book log category, with info as its lowest default level.
 */
#include "book/booklogging.h"

Q_LOGGING_CATEGORY(lcBook, "pennora.book", QtInfoMsg)
