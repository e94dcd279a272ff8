// The job state of a book as the cloud jobs write it: failure lines, coalesced progress,
// and the texts and icons of the cloud states.
#include "net/cloudmanager.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "widgets/svgtoolbutton.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

namespace {

// When each book's state was last announced; only the jobs' progress steps are held back.
struct Announced
{
    QMutex mutex;
    // The book's address serves only as a key and is not dereferenced through this table; the
    // value is the reading of clock, in milliseconds, at the last post.
    QHash<const OneBook *, qint64> lastPost;
    QElapsedTimer clock;
};

Announced &announced()
{
    static Announced a;
    // Initialising a local static runs once even with several threads calling, so the clock is
    // started before any caller reads it and is never restarted.
    static const bool started = (a.clock.start(), true);
    Q_UNUSED(started);
    return a;
}

constexpr qint64 kProgressInterval = 100;

} // namespace

QString CloudManager::joinMessages(const QStringList &items)
{
    QString joined;
    // Each item ends with its own newline, so joined blocks can be appended to one another; an
    // empty list gives an empty string.
    for (const QString &item : items)
        joined += QStringLiteral("● ") + item + QLatin1Char('\n');
    return joined;
}

QString CloudManager::cloudStatusText(int status)
{
    // Compared with the whole mask: a status with only some bits of Conflict falls through to the
    // tests below.
    if ((status & CloudStatus::Conflict) == CloudStatus::Conflict)
        return QStringLiteral("有冲突");
    if (status & CloudStatus::NeedUpload)
        return QStringLiteral("待上传");
    if (status & CloudStatus::NeedPull)
        return QStringLiteral("待拉取");
    // A status of 0 counts as synced, and Synced outweighs Error; the error text needs Error
    // without Synced.
    if ((status & CloudStatus::Synced) || !(status & CloudStatus::Error))
        return QStringLiteral("已同步");
    return QStringLiteral("有错误");
}

QString CloudManager::cloudStatusIcon(int status)
{
    // Same tests in the same order as cloudStatusText, so that icon and text agree.
    if ((status & CloudStatus::Conflict) == CloudStatus::Conflict)
        return QStringLiteral(":/res/svg/ic_cloud_modified.svg");
    if (status & CloudStatus::NeedUpload)
        return QStringLiteral(":/res/svg/ic_cloud_upload.svg");
    if (status & CloudStatus::NeedPull)
        return QStringLiteral(":/res/svg/ic_cloud_download.svg");
    if ((status & CloudStatus::Synced) || !(status & CloudStatus::Error))
        return QStringLiteral(":/res/svg/ic_cloud_ready.svg");
    return QStringLiteral(":/res/svg/ic_cloud_error.svg");
}

void CloudManager::setCloudStatusButton(SvgToolButton *button, int status)
{
    if (!button)
        return;
    button->setSvgFile(cloudStatusIcon(status));
    button->setText(cloudStatusText(status));
}

void CloudManager::appendSyncMessage(const QSharedPointer<OneBook> &book, const QString &line)
{
    if (book)
        book->getSyncState().appendMessage(line);
}

void CloudManager::reportProgress(const QSharedPointer<OneBook> &book, float progress,
                                  const QString &text)
{
    if (!book)
        return;
    BookSyncState &state = book->getSyncState();
    // Taken before the setters below, which overwrite the flags that decide on posting.
    const BookSyncState::Snapshot before = state.snapshot();
    // A null text keeps the one shown before; an empty, non-null text replaces it.
    state.setProgress(progress, text.isNull() ? before.text : text);
    state.setRunning(true);
    state.setAbort(false);
    // A change of the flags is always announced; a mere step at most every 100 ms.
    bool post = !before.running || before.abort;
    {
        Announced &a = announced();
        QMutexLocker lock(&a.mutex);
        const qint64 now = a.clock.elapsed();
        const auto last = a.lastPost.constFind(book.data());
        // With a last post at 1000, a step at 1060 is stored in the state but not announced, and
        // leaves 1000 in place; one at 1100 is announced.
        if (post || last == a.lastPost.constEnd() || now - last.value() >= kProgressInterval) {
            post = true;
            a.lastPost.insert(book.data(), now);
        }
    }
    // Posted after the block has released the mutex, so the post never runs under it.
    if (post)
        EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}
