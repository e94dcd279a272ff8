#include "book/failurelines.h"

#include "core/chapternames.h"

#include <QRegularExpression>

namespace {

constexpr int kNamed = 3; // the rest are only counted

} // namespace

void FailureLines::clear()
{
    m_entries.clear();
    m_kinds.clear();
}

bool FailureLines::append(const QString &line)
{
    // The reason (a service's message) may hold brackets of its own; a name holds no
    // "】失败".
    static const QRegularExpression chapterLine(
        QStringLiteral("^● (拉取|上传|创建本地)章节【(.*?)】失败(?:，(.*))?\\n\\z"));
    const QRegularExpressionMatch match = chapterLine.match(line);
    if (!match.hasMatch()) {
        m_entries.append({line, QString(), QString(), {}});
        return false;
    }
    const QString action = match.captured(1);
    const QString reason = match.captured(3);
    const QString kind = action + QChar(0) + reason;
    const auto known = m_kinds.constFind(kind);
    if (known != m_kinds.constEnd()) {
        m_entries[known.value()].names.append(match.captured(2));
        return true;
    }
    m_kinds.insert(kind, int(m_entries.size()));
    m_entries.append({line, action, reason, {match.captured(2)}});
    return false;
}

QString FailureLines::text() const
{
    QString text;
    for (const Entry &entry : m_entries) {
        if (entry.names.size() < 2) {
            text += entry.line;
            continue;
        }
        text += QStringLiteral("● %1%2个章节失败").arg(entry.action).arg(entry.names.size());
        if (!entry.reason.isEmpty())
            text += QStringLiteral("，") + entry.reason;
        text +=
            QStringLiteral("：") + ChapterNames::bracketed(entry.names, kNamed) + QLatin1Char('\n');
    }
    return text;
}
