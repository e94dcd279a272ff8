#pragma once

#include <QLoggingCategory>

// Debug output of the writing competitions; off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcPk)
