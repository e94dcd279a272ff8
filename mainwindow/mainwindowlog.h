#pragma once

#include <QLoggingCategory>

// Debug output of the main window and the home page; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)
