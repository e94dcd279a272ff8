/*
 * Stores a pulled text in a chapter, or records a text as a version, and decides whether a version
 * is worth keeping. Both entry points seal the text first, then compare and write inside one
 * transaction on the book file. store() judges the text about to be replaced, keepVersion() the
 * text it is given. The helpers throw QString errors, which both catch, log and turn into false.
 */
#include "book/pulledtext.h"

#include "book/booklogging.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "db/abstractdao.h"
#include "db/bookdaomaster.h"
#include "db/dbutil.h"

#include <QSqlQuery>

namespace {

// Inside a transaction on the book file: whether a version of the stored form (blob, md5)
// records something the chapter's newest version does not hold already.
bool isNewVersion(const QString &path, const QVariant &chapterId, const QByteArray &blob,
                  const QString &md5)
{
    if (blob.isEmpty())
        return false; // an empty text records nothing
    // The row textId points at is the chapter's current text, not a version, so it is left out. Of
    // the rest the latest createdAt counts, and the higher id decides a tie.
    QSqlQuery newest = AbstractDao::execOn(
        path,
        QStringLiteral("select md5, text from PnText where chapId = ? and id != (select textId "
                       "from PnChapter where id = ?) order by createdAt desc, id desc limit 1"),
        {chapterId, chapterId});
    // No row means a failed query, which throws, or a chapter without versions, where any text
    // that is not empty is new.
    if (!newest.next()) {
        AbstractDao::throwIfFailed(newest);
        return true;
    }
    const QString newestMd5 = newest.value(0).toString();
    if (!newestMd5.isEmpty() && !md5.isEmpty())
        return newestMd5 != md5;
    // With an md5 missing on either side, the blobs themselves are compared.
    return newest.value(1).toByteArray() != blob;
}

QString bookPath(const QSharedPointer<OneChapter> &chapter)
{
    const QSharedPointer<OneBook> book = chapter->getBook().toStrongRef();
    if (!book)
        throw QStringLiteral("the chapter's book is closed");
    return book->getMaster()->path;
}

} // namespace

bool PulledText::store(const QSharedPointer<OneChapter> &chapter, const QString &text,
                       const QVariant &count, const QDateTime &textTime)
{
    bool stored = false;
    try {
        const QString path = bookPath(chapter);
        const QVariant id = chapter->id();
        // Sealed before the transaction, so the write lock is not held meanwhile.
        const OneChapter::Sealed sealed = OneChapter::seal(text);
        // Read and written under one write lock, as the save of the editor takes it too.
        DBUtil::transaction(path, [&] {
            QSqlQuery row = AbstractDao::execOn(
                path,
                QStringLiteral("select t.text, t.md5 from PnChapter c join PnText t on t.id = "
                               "c.textId where c.id = ?"),
                {id});
            bool keep = false;
            if (row.next()) {
                const QByteArray oldBlob = row.value(0).toByteArray();
                const QString oldMd5 = row.value(1).toString();
                const bool same = oldMd5.isEmpty() ? oldBlob == sealed.blob : oldMd5 == sealed.md5;
                // With current text A, newest version B and pulled text C, A is kept. If the
                // pulled text or the newest version is A, it is not.
                keep = !same && isNewVersion(path, id, oldBlob, oldMd5);
            } else {
                AbstractDao::throwIfFailed(row); // a missing row: setText says so
            }
            stored = chapter->setText(text, count, textTime, keep);
            // The throw leaves the transaction with an error instead of letting it finish normally
            // after a refused setText.
            if (!stored)
                throw chapter->lastError();
        });
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "PulledText::store:" << error;
        // Not the value of stored, which is already true if the transaction throws after setText
        // succeeded.
        return false;
    }
    return stored;
}

bool PulledText::keepVersion(const QSharedPointer<OneChapter> &chapter, const QString &text,
                             const QVariant &count)
{
    const OneChapter::Sealed sealed = OneChapter::seal(text);
    if (sealed.text.isEmpty())
        return true;
    if (sealed.blob.isEmpty())
        return chapter->saveHistory(text, count); // the chapter key: it says why
    // Stays true when the newest version already holds the text, since nothing to keep counts as
    // success.
    bool kept = true;
    try {
        const QString path = bookPath(chapter);
        DBUtil::transaction(path, [&] {
            if (isNewVersion(path, chapter->id(), sealed.blob, sealed.md5))
                kept = chapter->saveHistory(text, count);
        });
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "PulledText::keepVersion:" << error;
        return false;
    }
    return kept;
}
