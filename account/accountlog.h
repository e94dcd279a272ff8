#pragma once

#include <QLoggingCategory>

// Debug output of the login window, the settings window and pages and the
// sign-in dialog; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
