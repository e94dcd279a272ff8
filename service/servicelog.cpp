/*
 * Defines the service's logging category, with debug messages off by default.
 */
#include "service/servicelog.h"

Q_LOGGING_CATEGORY(lcService, "pennora.service", QtInfoMsg)
