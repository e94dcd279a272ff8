#pragma once

#include <QLoggingCategory>

// Logging category of the local service ("pennora.service").
Q_DECLARE_LOGGING_CATEGORY(lcService)
