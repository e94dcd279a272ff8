/*
 * Lists a book's chapters and searches them one after another, passing what it finds to the
 * caller's callbacks. entries fixes each chapter's name and cloud state beforehand, inCloud and
 * takeMarkedReadOnly pick from such a list, and run walks it without touching the catalogue again.
 * The pool and the test hook are function statics shared by the whole process, the hook guarded by
 * a mutex.
 */
#include "editpage/fulltextsearchjob.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/openeditors.h"
#include "editpage/editpagelog.h"
#include "editpage/fulltextmatch.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

namespace {

QMutex &hookMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void(qsizetype)> &beforeChapter()
{
    static std::function<void(qsizetype)> hook;
    return hook;
}

} // namespace

QThreadPool *FullTextSearchJob::pool()
{
    static QThreadPool *jobs = [] {
        // Owned by the application object, which therefore has to exist before the first call and
        // deletes the pool when it goes.
        auto *p = new QThreadPool(QCoreApplication::instance());
        // A search that a replace stopped may still wind down while the replace runs.
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("FullTextSearch"));
        return p;
    }();
    return jobs;
}

void FullTextSearchJob::setBeforeChapter(std::function<void(qsizetype)> hook)
{
    QMutexLocker lock(&hookMutex());
    beforeChapter() = std::move(hook);
}

QList<FullTextSearchJob::Entry> FullTextSearchJob::entries(const QSharedPointer<OneBook> &book)
{
    QList<Entry> result;
    if (!book)
        return result;
    QList<QSharedPointer<OneSubsection>> volumes = book->getSubsections(false);
    if (const QSharedPointer<OneSubsection> outline = book->getOutline())
        volumes.append(outline);
    for (const QSharedPointer<OneSubsection> &volume : std::as_const(volumes)) {
        const QList<QSharedPointer<OneChapter>> chapters = volume->getChapters(false);
        for (const QSharedPointer<OneChapter> &chapter : chapters)
            result.append({chapter, chapter->name(), chapter->isTextOnlyInCloud()});
    }
    return result;
}

QList<QSharedPointer<OneChapter>> FullTextSearchJob::inCloud(const QList<Entry> &entries)
{
    QList<QSharedPointer<OneChapter>> result;
    for (const Entry &entry : entries) {
        if (entry.inCloud)
            result.append(entry.chapter);
    }
    return result;
}

QList<FullTextSearchJob::Entry> FullTextSearchJob::takeMarkedReadOnly(const OneBook *book,
                                                                      QList<Entry> &entries)
{
    const QSet<qint64> markedIds = OpenEditors::markedReadOnly(book);
    QList<Entry> marked;
    if (markedIds.isEmpty())
        return marked;
    QList<Entry> others;
    // With A, B, C, D and only B marked, B is returned and entries becomes A, C, D. Every entry
    // needs a non-null chapter here.
    for (const Entry &entry : std::as_const(entries))
        (markedIds.contains(entry.chapter->id().toLongLong()) ? marked : others).append(entry);
    entries = others;
    return marked;
}

bool FullTextSearchJob::run(const QList<Entry> &entries, const QString &find, bool searchTitle,
                            const std::function<bool()> &stop, const Sink &sink)
{
    std::function<void(qsizetype)> hook;
    {
        // The hook is copied under the lock and called without it, so a hook that blocks does not
        // hold up setBeforeChapter.
        QMutexLocker lock(&hookMutex());
        hook = beforeChapter();
    }
    qint64 total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        if (hook)
            hook(i);
        if (stop())
            return false;
        if (entry.inCloud) {
            // Not even by its name: the author is told it was not searched.
            if (sink.notSearched)
                sink.notSearched(entry.name);
            continue;
        }
        QString text = entry.chapter->getText();
        if (text.isNull()) {
            // Never searched as if it were empty: the author is told, and the
            // name is still searched.
            qCWarning(lcEditPage).noquote()
                << "FullTextSearchJob::run: unreadable text of chapter" << entry.name;
            if (sink.unreadable)
                sink.unreadable(entry.name);
            // An empty string that is not null, so only the name can give a match.
            text = QStringLiteral("");
        }
        FullTextFindItem item;
        const bool hit = FullTextMatch::match(entry.name, text, find, searchTitle, item, stop);
        // Asked again because the match may have been cut short by stop; its partial result is
        // dropped, neither reported nor counted.
        if (stop())
            return false;
        // Only matches in the text count, not those in the name: chapters with 3, 0 and 2 text
        // matches report 3, 3 and 5.
        total += item.contextIndexes.size();
        if (hit && sink.hit) {
            item.chapter = entry.chapter;
            sink.hit(item);
        }
        if (sink.progress)
            sink.progress(total);
    }
    return true;
}
