/*
 * Flattens a book into short strings, from the local book object for volumes(), of() and the two
 * bin readers, and from the service's state dump for the cloud functions. Local and cloud entries
 * pass through the same entry() helper, so the two sides compare as plain strings. Live lists keep
 * the order they are read in, while bin lists are sorted.
 */
#include "tests/support/booklayout.h"

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "tests/support/cloudstate.h"

namespace BookLayout {

namespace {

QString entry(const QString &volume, const QStringList &chapters)
{
    // Without chapters the brackets still appear, so an empty volume stays visible in a
    // comparison.
    return volume + u'[' + chapters.join(u' ') + u']';
}

} // namespace

QStringList volumes(const QSharedPointer<OneBook> &book)
{
    QStringList out;
    for (const auto &volume : book->getSubsections(false)) {
        if (volume->subType().toInt() != SubType::Normal)
            continue;
        QStringList chapters;
        for (const auto &chapter : volume->getChapters(false))
            chapters << chapter->name();
        out << entry(volume->name(), chapters);
    }
    return out;
}

QString of(const QSharedPointer<OneBook> &book)
{
    return volumes(book).join(u' ');
}

QStringList recycleBin(const QSharedPointer<OneBook> &book)
{
    QStringList out;
    for (const auto &volume : book->getHasDeletedChaptersSubs()) {
        if (volume->subType().toInt() != SubType::Normal)
            continue;
        QStringList chapters;
        for (const auto &chapter : volume->getDeletedChapters(true))
            chapters << chapter->name();
        chapters.sort();
        const bool deleted = volume->isDelete().toInt() == 1;
        // The mark goes in before sorting and takes part in it: "第1卷[甲3]" comes before "第1卷×[乙1]",
        // since "[" has the lower character code.
        out << entry(volume->name() + (deleted ? QStringLiteral("×") : QString()), chapters);
    }
    out.sort();
    return out;
}

// Volumes sharing the name are merged into one list. With deletedVolume false, both live and
// deleted volumes match. An empty result means either no matching volume or no deleted chapters in
// it.
QStringList recycledChapters(const QSharedPointer<OneBook> &book, const QString &volume,
                             bool deletedVolume)
{
    QStringList names;
    for (const auto &held : book->getHasDeletedChaptersSubs()) {
        if (held->name() != volume || (deletedVolume && held->isDelete().toInt() != 1))
            continue;
        for (const auto &chapter : held->getDeletedChapters(true))
            names << chapter->name();
    }
    names.sort();
    return names;
}

// CloudState::volumes() has already dropped deleted chapters, so only volumes are filtered here.
QStringList cloudVolumes(ServiceFixture &service, qint64 userId, qint64 bookId)
{
    QStringList out;
    for (const CloudState::Volume &volume : CloudState::volumes(service, userId, bookId)) {
        // Deleted volumes stay listed; the related material and the outline have no id.
        if (volume.deleted || volume.id < 1)
            continue;
        QStringList chapters;
        for (const CloudState::Chapter &chapter : volume.chapters)
            chapters << chapter.name;
        out << entry(volume.name, chapters);
    }
    return out;
}

QString cloud(ServiceFixture &service, qint64 userId, qint64 bookId)
{
    return cloudVolumes(service, userId, bookId).join(u' ');
}

// Looks the book up by its cloud id, so book must not be null.
QString cloud(ServiceFixture &service, qint64 userId, const QSharedPointer<OneBook> &book)
{
    return cloud(service, userId, book->getYunId());
}

} // namespace BookLayout
