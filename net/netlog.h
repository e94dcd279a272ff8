#pragma once

#include <QLoggingCategory>

// Debug output of the service client; info and above are on by default.
Q_DECLARE_LOGGING_CATEGORY(lcNet)
