/*
 * Takes a chosen book file into the user's shelf by working on a private copy: reserve a name,
 * copy, open, check, adopt, close, rename into place. Opening can already upgrade the copy's
 * tables, so everything after the copying works on the copy alone. Each failure discards the copy
 * and returns its own outcome, and a path is set only on success. The damage check needs just the
 * file's path and gives its findings as text, empty when there are none.
 */
#include "book/bookfileimport.h"

#include "book/booklisting.h"
#include "book/booklogging.h"
#include "book/bookmanager.h"
#include "book/clouddeletions.h"
#include "book/importfiles.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "db/abstractdao.h"

#include <QFile>
#include <QSqlQuery>

namespace {

// One hook for the process, empty until set; the reference lets the setter and importFile() share
// it.
std::function<void(const QString &)> &beforePlaceHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

} // namespace

void BookFileImport::setBeforePlaceHook(std::function<void(const QString &)> hook)
{
    beforePlaceHook() = std::move(hook);
}

// Gathers findings from three passes: the whole file, the chapter list, then each text. A failed
// first pass does not stop the others, but without the chapter list there are no texts to look up,
// so that failure returns early.
QString BookFileImport::damage(const QString &path)
{
    QStringList found;
    try {
        QSqlQuery check = AbstractDao::execOn(path, QStringLiteral("PRAGMA quick_check"), {});
        QStringList problems;
        while (check.next())
            problems << check.value(0).toString();
        AbstractDao::throwIfFailed(check);
        // A whole file answers with the single row "ok"; any other answer, even no row, is damage.
        // With 30 problem rows the author reads 30, while the log lists the first 20.
        if (problems != QStringList{QStringLiteral("ok")}) {
            qCWarning(lcBook).noquote() << "BookFileImport: quick_check of" << path << "found"
                                        << problems.mid(0, 20).join(QStringLiteral("; "));
            found
                << QStringLiteral("书籍文件已损坏（完整性检查发现%1处错误）").arg(problems.size());
        }
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "BookFileImport: quick_check of" << path << error;
        // The check itself stopped at a damaged page.
        found << QStringLiteral("书籍文件已损坏（完整性检查未能完成）");
    }

    // Each text alone, so one bad row names its chapter instead of ending the check. A
    // purged row waiting for its cloud deletion has no text and is no chapter.
    QList<QPair<qint64, QString>> chapters; // text row, chapter name
    try {
        QSqlQuery rows = AbstractDao::execOn(
            path,
            QStringLiteral("select textId, name from PnChapter where %1 order by id")
                .arg(CloudDeletions::notPurged()),
            {});
        while (rows.next())
            chapters.append({rows.value(0).toLongLong(), rows.value(1).toString()});
        AbstractDao::throwIfFailed(rows);
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "BookFileImport: chapters of" << path << error;
        found << QStringLiteral("书籍目录无法读取（%1）").arg(BookListing::errorText(error));
        return found.join(QStringLiteral("；"));
    }
    QStringList unreadable;
    for (const auto &chapter : std::as_const(chapters)) {
        bool readable = false;
        try {
            QSqlQuery text = AbstractDao::execOn(
                path, QStringLiteral("select text from PnText where id = ?"), {chapter.first});
            // No row and no error means the text row is missing, and the chapter stays unreadable;
            // a failed read throws and is logged. Only a null result counts as undecryptable, so
            // an empty text that is not null passes.
            if (text.next())
                readable = !OneChapter::decryptText(text.value(0).toByteArray()).isNull();
            else
                AbstractDao::throwIfFailed(text);
        } catch (const QString &error) {
            qCWarning(lcBook).noquote()
                << "BookFileImport: text" << chapter.first << "of" << path << error;
        }
        if (!readable)
            unreadable << chapter.second;
    }
    if (!unreadable.isEmpty()) {
        qCWarning(lcBook).noquote()
            << "BookFileImport:" << path << unreadable.size() << "chapter texts cannot be read";
        found << QStringLiteral("%1章正文无法读取：%2")
                     .arg(unreadable.size())
                     .arg(ImportFiles::namedList(unreadable));
    }
    return found.join(QStringLiteral("；"));
}

BookFileImport::Result BookFileImport::importFile(const QString &source, qint64 userId,
                                                  const QString &group,
                                                  const LinkCheck &mustClearLink)
{
    Result result;
    const QString importPath = ImportFiles::newPath(userId);
    if (importPath.isEmpty()) {
        result.outcome = Outcome::CopyFailed;
        result.detail = QStringLiteral("书籍文件夹无法写入");
        return result;
    }
    // The copy replaces the empty file reserved for it.
    QFile::remove(importPath);
    // QFile::copy() never overwrites, hence the removal above. The named object keeps the error
    // string for the detail.
    QFile sourceFile(source);
    if (!sourceFile.copy(importPath)) {
        ImportFiles::discard(importPath);
        result.outcome = Outcome::CopyFailed;
        result.detail = sourceFile.errorString();
        return result;
    }
    QString openError;
    QSharedPointer<OneBook> book = BookManager::openOneBook(QFile(importPath), &openError);
    if (!book) {
        ImportFiles::discard(importPath);
        // A book file whose pages cannot be read is told as damaged, with what could not
        // be read; anything else is no book file.
        if (openError.contains(QStringLiteral("（文件已损坏）"))) {
            // BookListing::errorText() turns "database disk image is malformed" into exactly this
            // bracketed text. "file is not a database" gets a longer one that does not match, and
            // so ends as NotABook.
            result.outcome = Outcome::Damaged;
            result.detail = openError;
        } else {
            result.outcome = Outcome::NotABook;
        }
        return result;
    }
    const QString damaged = damage(importPath);
    if (!damaged.isEmpty()) {
        book->close();
        book.reset();
        ImportFiles::discard(importPath);
        result.outcome = Outcome::Damaged;
        result.detail = damaged;
        return result;
    }
    // Asked before setUserId(), while the copy still carries its former owner for the check to
    // compare.
    const bool clearLink = mustClearLink && mustClearLink(book);
    bool ok = book->setUserId(userId) && book->setBookGroup(group, true);
    if (ok && clearLink) {
        try {
            book->clearCloudLink();
        } catch (const QString &error) {
            qCWarning(lcBook).noquote() << "BookFileImport::importFile:" << error;
            ok = false;
        }
        // Read back, so a copy that still has a cloud id is not placed.
        ok = ok && book->getYunId() == 0;
    }
    // The book is let go before its file is renamed or discarded.
    book->close();
    book.reset();
    if (ok && beforePlaceHook())
        beforePlaceHook()(importPath);
    // Filled only by finish(); when adopting failed, finish() is skipped and the detail stays
    // empty.
    QString error;
    const QString placed = ok ? ImportFiles::finish(importPath, &error) : QString();
    if (placed.isEmpty()) {
        ImportFiles::discard(importPath);
        result.outcome = Outcome::WriteFailed;
        result.detail = error;
        return result;
    }
    result.outcome = Outcome::Imported;
    result.path = placed;
    return result;
}
