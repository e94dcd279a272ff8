#pragma once

#include <QLoggingCategory>

// Debug output of the edit page and the catalogue; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcEditPage)
