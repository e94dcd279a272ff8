/*
 * Defines the logging category lcNet, with debug messages off by default.
 */
#include "net/netlog.h"

Q_LOGGING_CATEGORY(lcNet, "pennora.net", QtInfoMsg)
