/*
 * Reads and writes one conversation through two DAOs, one for its lines and one for its own row.
 * Reads build a query on the conversation id and hand back rows oldest first. Writes change the
 * members in memory first, then store them, and undo the change in memory when the store throws.
 * Errors arrive as thrown QString values; they are logged here and turned into an empty list or
 * false, so callers check results instead of catching.
 */
#include "db/onechat.h"

#include "db/chatcontent.h"
#include "db/chatcontentdao.h"
#include "db/chatcontenttype.h"
#include "db/chatdialogdao.h"
#include "db/dbutil.h"
#include "db/querybuilder.h"

#include <algorithm>

namespace {
// A conversation quiet for longer than this gets a time divider before its next line.
constexpr qint64 DividerGapMs = 180000;
} // namespace

// Copies the column values from row but only keeps the two DAO pointers. The destructor does not
// delete them, so both must outlive this object.
OneChat::OneChat(ChatDialogDao *dialogDao, ChatContentDao *contentDao, const ChatDialog &row)
    : ChatDialog(row)
    , dialogDao(dialogDao)
    , contentDao(contentDao)
{}

OneChat::~OneChat()
{
    qDebug() << "OneChat release:" << id();
}

QList<QSharedPointer<ChatContent>> OneChat::getContents(qint64 offset, qint64 limit, bool *ok)
{
    if (ok)
        *ok = false;
    // id after createdAt keeps a page boundary between rows of one millisecond
    // stable, so no line is shown twice or skipped.
    QList<QSharedPointer<ChatContent>> page;
    try {
        // Sorting newest first makes offset count back from the end: offset 20 with limit 20 skips
        // the 20 newest rows and takes the 20 before them. Dividers are rows too and count towards
        // both numbers. The page is turned round afterwards by sortContents.
        page = contentDao->query()
                   .where(QStringLiteral("dialogId"), id())
                   .desc(QStringList{QStringLiteral("createdAt"), QStringLiteral("id")})
                   .limit(limit)
                   .offset(offset)
                   .list();
    } catch (const QString &error) {
        qCritical().noquote() << "OneChat::getContents:" << error;
        return {};
    }
    sortContents(page);
    if (ok)
        *ok = true;
    return page;
}

// Each filter applies only when its argument is valid; with neither, the whole conversation is
// returned. The time test is strict and looks at updatedAt, while the order follows createdAt.
QList<QSharedPointer<ChatContent>> OneChat::getNewContents(const QVariant &excludeId,
                                                           const QDateTime &since, bool *ok)
{
    if (ok)
        *ok = false;
    auto query = contentDao->query();
    query.where(QStringLiteral("dialogId"), id());
    if (excludeId.isValid())
        query.where(QStringLiteral("id"), QStringLiteral("!="), excludeId);
    if (since.isValid())
        query.where(QStringLiteral("updatedAt"), QStringLiteral(">"), since);
    QList<QSharedPointer<ChatContent>> rows;
    try {
        rows = query.asc(QStringList{QStringLiteral("createdAt"), QStringLiteral("id")}).list();
    } catch (const QString &error) {
        qCritical().noquote() << "OneChat::getNewContents:" << error;
        return {};
    }
    if (ok)
        *ok = true;
    return rows;
}

// A null preview means no line was stored yet, whereas an empty but non-null one counts as a line.
// The gap must exceed the limit: 180000 ms gives no divider, 180001 ms does. A system message gets
// none, even as the first line.
bool OneChat::needsDivider(int type, const QDateTime &updatedAt, const QString &lastContent,
                           const QDateTime &now)
{
    if (type == ChatContentType::SystemMessage)
        return false;
    return lastContent.isNull() ||
           now.toMSecsSinceEpoch() - updatedAt.toMSecsSinceEpoch() > DividerGapMs;
}

QList<QSharedPointer<ChatContent>> OneChat::insertContent(qint64 userId, const QString &content,
                                                          int type, const QDateTime &time)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime at = time.isNull() ? now : time;
    const qint64 dialogId = id().toLongLong();
    // Kept for the catch block, since rolling back the transaction restores the file but not the
    // members changed inside it.
    const QString oldLastContent = lastContent();
    const QDateTime oldUpdatedAt = updatedAt();
    QList<QSharedPointer<ChatContent>> stored;
    try {
        // The divider, the line and the conversation change land together: a
        // divider without its line, or a line the list does not preview, never stays.
        DBUtil::transaction(dialogDao->dbPath, [&] {
            // The gap is measured to the current time, not to the time passed in, so a line with
            // an older time is still judged by when it is stored.
            if (needsDivider(type, oldUpdatedAt, oldLastContent, now)) {
                auto divider = QSharedPointer<ChatContent>::create(
                    QVariant(), dialogId, userId, QString(), ChatContentType::TimeDivider, now, at);
                // Goes in before the line because both carry the same two times, which leaves the
                // id to decide their order.
                contentDao->insert(divider.data());
                stored << divider;
            }
            auto line = QSharedPointer<ChatContent>::create(QVariant(), dialogId, userId, content,
                                                            type, now, at);
            contentDao->insert(line.data());
            stored << line;
            // An invitation is previewed by a fixed text; its real content is kept only in the
            // line stored above.
            setLastContent(type == ChatContentType::PkInvitation
                               ? QStringLiteral("邀请您加入拼字房间")
                               : content);
            setUpdatedAt(QDateTime::currentDateTime());
            dialogDao->update(this, false);
        });
    } catch (const QString &error) {
        qCritical().noquote() << "OneChat::insertContent:" << error;
        setLastContent(oldLastContent);
        setUpdatedAt(oldUpdatedAt);
        return {};
    }
    return stored;
}

// Stores the row as it now stands in memory and reports failure as false. It restores nothing
// itself, so each caller keeps the old values and puts them back.
bool OneChat::writeRow(const char *where)
{
    try {
        dialogDao->update(this, false);
    } catch (const QString &error) {
        qCritical().noquote() << where << error;
        return false;
    }
    return true;
}

bool OneChat::updateLastContent(const QString &text)
{
    // An unchanged text counts as success without a write, so updatedAt does not move either.
    if (text == lastContent())
        return true;
    const QString oldText = lastContent();
    const QDateTime oldUpdatedAt = updatedAt();
    setLastContent(text);
    setUpdatedAt(QDateTime::currentDateTime());
    if (writeRow("OneChat::updateLastContent:"))
        return true;
    setLastContent(oldText);
    setUpdatedAt(oldUpdatedAt);
    return false;
}

// Leaves updatedAt alone, unlike updateLastContent, so a changed count does not affect when the
// next divider is due.
bool OneChat::updateNotReadCount(qint64 count)
{
    if (count == notReadCount())
        return true;
    const qint64 oldCount = notReadCount();
    setNotReadCount(count);
    if (writeRow("OneChat::updateNotReadCount:"))
        return true;
    setNotReadCount(oldCount);
    return false;
}

bool OneChat::updateToUserName(const QString &name)
{
    if (name == toUserName())
        return true;
    const QString oldName = toUserName();
    setToUserName(name);
    if (writeRow("OneChat::updateToUserName:"))
        return true;
    setToUserName(oldName);
    return false;
}

// Writes even when nothing changed. After a failure only updatedAt is put back; other members set
// before the call keep their new values.
bool OneChat::save(bool touchUpdatedAt)
{
    const QDateTime oldUpdatedAt = updatedAt();
    if (touchUpdatedAt)
        setUpdatedAt(QDateTime::currentDateTime());
    if (writeRow("OneChat::save:"))
        return true;
    setUpdatedAt(oldUpdatedAt);
    return false;
}

void OneChat::sortContents(QList<QSharedPointer<ChatContent>> &contents)
{
    std::stable_sort(
        contents.begin(), contents.end(),
        [](const QSharedPointer<ChatContent> &a, const QSharedPointer<ChatContent> &b) {
            if (a->createdAt() != b->createdAt())
                return a->createdAt() < b->createdAt();
            return a->id().toLongLong() < b->id().toLongLong();
        });
}
