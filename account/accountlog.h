#pragma once

#include <QLoggingCategory>

// Debug output of the account windows; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
