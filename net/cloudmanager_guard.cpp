// Books that no sync may touch: the refusal is decided before the first request, so a
// book this program cannot write never creates or changes a cloud copy.
#include "net/cloudmanager.h"

#include "book/booksyncstate.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "net/netlog.h"

#include <QSqlQuery>

namespace {

// Why nothing of the book may be written: its file cannot be read, it is no book this
// program can edit, or a newer version wrote it. A book the shelf only listed is known
// for what it is once the checks an edit needs have run; they run here the first time,
// as the first write of the book would run them, and under the book's own lock: sync
// threads and the GUI thread opening the book never run them side by side.
QString writeRefusal(OneBook &book)
{
    if (const QString unreadable = book.unreadableReason(); !unreadable.isEmpty())
        return unreadable;
    if (QString error; !book.ensurePrepared(&error))
        return error.isEmpty() ? QStringLiteral("书籍文件无法读取") : error;
    return book.readOnlyReason();
}

// The chapter texts of the file were written under another chapter key: of the first
// current texts of live chapters, not one decrypts. A handful tells such a book from one
// with a damaged chapter, whose own reads report it. False for a book without texts and
// when the file cannot be asked (the sync's reads report that).
bool textsUnderOtherKey(OneBook &book)
{
    int stored = 0;
    int readable = 0;
    try {
        QSqlQuery query = book.getMaster()->execSql(QStringLiteral(
            "select PnText.text from PnChapter join PnText on PnText.id = PnChapter.textId "
            "where PnChapter.isDelete = 0 and length(PnText.text) > 0 limit 8"));
        while (query.next()) {
            ++stored;
            if (!OneChapter::decryptText(query.value(0).toByteArray()).isNull())
                ++readable;
        }
    } catch (const QString &error) {
        qCWarning(lcNet).noquote() << "CloudManager::syncRefusal:" << error;
        return false;
    }
    return stored > 0 && readable == 0;
}

} // namespace

QString CloudManager::syncRefusal(const QSharedPointer<OneBook> &book)
{
    if (!book)
        return QString();
    if (const QString refused = writeRefusal(*book); !refused.isEmpty())
        return refused;
    // Every text would go up unreadable and every pulled text be refused: the book is
    // left as it is until the key it was written with is back.
    if (textsUnderOtherKey(*book))
        return QStringLiteral("此书籍的章节内容由其他章节密钥写入，当前无法读取，不能同步云端");
    return QString();
}

bool CloudManager::refuseSync(const QSharedPointer<OneBook> &book, const QString &title)
{
    const QString refused = syncRefusal(book);
    if (refused.isEmpty())
        return false;
    qCInfo(lcNet).noquote() << "CloudManager: no sync of" << book->getFile().fileName() << "-"
                            << refused;
    BookSyncState &state = book->getSyncState();
    const BookSyncState::Snapshot before = state.snapshot();
    if (!before.running && before.message == refused)
        return true;
    state.setTitle(title);
    setSyncProgress(book, false, 0, QString(), refused);
    return true;
}
