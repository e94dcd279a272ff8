#pragma once

#include <QLoggingCategory>

// Debug output of the writing lock; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcLock)
