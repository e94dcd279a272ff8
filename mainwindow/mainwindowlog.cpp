/*
 * Defines a category whose debug lines are off by default.
 */
#include "mainwindow/mainwindowlog.h"

Q_LOGGING_CATEGORY(lcMainWindow, "pennora.mainwindow", QtInfoMsg)
