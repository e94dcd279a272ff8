#pragma once

#include <QLoggingCategory>

// Debug output of the account pages, the settings window and the sign-in
// dialog; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
