#include "net/cloudslices.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/utils.h"
#include "db/dbutil.h"
#include "net/cloudjobs.h"
#include "net/netlog.h"

#include <QElapsedTimer>

namespace {

// Leaves room for the commit within the 100 ms the interface may be held.
constexpr qint64 kSliceMs = 25;

void undo(CloudSlices::Slice &slice)
{
    for (auto it = slice.placed.crbegin(); it != slice.placed.crend(); ++it) {
        it->into->removeLoadedChapter(it->chapter);
        if (it->from)
            it->from->appendLoadedChapter(it->chapter);
    }
    slice.memento.restore();
    for (const auto &placed : std::as_const(slice.placed)) {
        if (placed.from)
            placed.chapter->setSubsection(placed.from);
    }
}

} // namespace

bool CloudSlices::run(const QSharedPointer<OneBook> &book, int count, const Item &item,
                      const Failed &failed)
{
    if (!book)
        return false;
    const QString path = book->getMaster()->path;
    int next = 0;
    while (next < count) {
        if (Utils::isExiting())
            return false;
        const bool ran = CloudJobs::onGui([&] {
            QElapsedTimer timer;
            timer.start();
            const int first = next;
            Slice slice;
            try {
                DBUtil::transaction(path, [&] {
                    // An item that fails spoils its slice: the slice is rolled back below,
                    // in memory too, and the job goes on after that item. Committing the
                    // rest would leave the failed item's objects holding what the file does
                    // not.
                    while (next < count && (next == first || timer.elapsed() < kSliceMs))
                        item(next++, slice);
                });
            } catch (const QString &error) {
                qCWarning(lcNet).noquote()
                    << "CloudSlices::run: rolled back" << first << next << error;
                undo(slice);
                if (failed)
                    failed(error);
            }
        });
        if (!ran)
            return false;
    }
    return true;
}
