#pragma once

#include <QLoggingCategory>

// Debug output of the editor folder ("pennora.editor", off by default).
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
