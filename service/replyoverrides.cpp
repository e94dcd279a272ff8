#include "service/replyoverrides.h"

std::optional<ReplyOverride> ReplyOverrides::take(const QString &path)
{
    const auto it = m_entries.find(path);
    if (it == m_entries.end())
        return std::nullopt;
    const ReplyOverride entry = it->takeFirst();
    if (it->isEmpty())
        m_entries.erase(it);
    return entry;
}
