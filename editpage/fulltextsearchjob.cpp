#include "editpage/fulltextsearchjob.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editpage/editpagelog.h"
#include "editpage/fulltextmatch.h"

#include <QMutex>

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
        for (const QSharedPointer<OneChapter> &chapter : chapters) {
            // Its text has never been pulled: there is nothing local to search.
            if (chapter->isTextOnlyInCloud())
                continue;
            result.append({chapter, chapter->name()});
        }
    }
    return result;
}

bool FullTextSearchJob::run(const QList<Entry> &entries, const QString &find, bool searchTitle,
                            const std::function<bool()> &stop, const Sink &sink)
{
    std::function<void(qsizetype)> hook;
    {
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
        QString text = entry.chapter->getText();
        if (text.isNull()) {
            // Never searched as if it were empty: the author is told, and the
            // name is still searched.
            qCWarning(lcEditPage).noquote()
                << "FullTextSearchJob::run: unreadable text of chapter" << entry.name;
            if (sink.unreadable)
                sink.unreadable(entry.name);
            text = QStringLiteral("");
        }
        FullTextFindItem item;
        const bool hit = FullTextMatch::match(entry.name, text, find, searchTitle, item, stop);
        if (stop())
            return false;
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
