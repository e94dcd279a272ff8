#pragma once
#include <QStringList>

namespace ChapterNames {
// "【a】【b】" for the names, as a notice names chapters; with a limit, the first `limit`
// names followed by "等" when there are more.
inline QString bracketed(const QStringList &names, int limit = -1)
{
    const QStringList shown = limit < 0 ? names : names.mid(0, limit);
    QString result;
    for (const QString &name : shown)
        result += QStringLiteral("【%1】").arg(name);
    return shown.size() < names.size() ? result + QStringLiteral("等") : result;
}
} // namespace ChapterNames
