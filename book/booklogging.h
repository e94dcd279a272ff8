#pragma once

#include <QLoggingCategory>

// Output of the book model, import and export ("pennora.book"); debug lines are off
// unless the rules turn them on (QT_LOGGING_RULES="pennora.book.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcBook)
