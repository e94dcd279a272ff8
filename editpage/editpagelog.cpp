/*
 * Defines the logging category with debug messages off by default.
 */
#include "editpage/editpagelog.h"

Q_LOGGING_CATEGORY(lcEditPage, "pennora.editpage", QtInfoMsg)
