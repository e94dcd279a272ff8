#pragma once

#include <QLoggingCategory>

// Debug output of the chat pages, the message centre and its notice intake;
// off unless enabled by rules.
Q_DECLARE_LOGGING_CATEGORY(lcChat)
