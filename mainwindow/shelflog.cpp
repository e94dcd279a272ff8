/*
 * Defines the shelf's logging category; debug messages are off by default.
 */
#include "mainwindow/shelflog.h"

Q_LOGGING_CATEGORY(lcShelf, "pennora.mainwindow.shelf", QtInfoMsg)
