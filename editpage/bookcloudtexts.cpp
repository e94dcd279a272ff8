#include "editpage/bookcloudtexts.h"

#include "book/onechapter.h"
#include "editpage/cataloguecloud.h"

#include <QSet>

namespace {

void fetchRound(const QSharedPointer<OneBook> &book, const DeletionTexts::Stop &stop,
                const BookCloudTexts::Next &next, QSet<const OneChapter *> asked)
{
    if (stop->load())
        return;
    const QList<FullTextSearchJob::Entry> entries = FullTextSearchJob::entries(book);
    QList<QSharedPointer<OneChapter>> pending;
    for (const QSharedPointer<OneChapter> &chapter : FullTextSearchJob::inCloud(entries)) {
        // Each chapter is asked for once: a sync meanwhile may bring new ones, never the
        // same one again.
        if (!asked.contains(chapter.data())) {
            asked.insert(chapter.data());
            pending.append(chapter);
        }
    }
    if (pending.isEmpty()) {
        next(entries, {});
        return;
    }
    CatalogueCloud::instance()->fetchTextsBeforeDeletion(
        book, pending, stop, [book, stop, next, asked](const DeletionTexts::Outcome &fetched) {
            if (stop->load())
                return;
            // The chapters after a text that could not be had stay in the cloud.
            if (fetched.failure != DeletionTexts::Failure::None)
                next(FullTextSearchJob::entries(book), fetched);
            else
                fetchRound(book, stop, next, asked);
        });
}

} // namespace

void BookCloudTexts::fetch(const QSharedPointer<OneBook> &book, const DeletionTexts::Stop &stop,
                           Next next)
{
    fetchRound(book, stop, next, {});
}
