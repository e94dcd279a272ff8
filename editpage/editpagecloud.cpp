/*
 * Forwards the edit page's service calls to CloudManager and CloudUtil, and writes a book's sync
 * state. The upload, the day count and the lock release are virtual and go through one
 * process-wide instance that can be replaced; the sync-state writers are static, so replacing the
 * instance doesn't change them. Both writers ignore a null book, update the state first and post
 * the event last, so that listeners find the finished values.
 */
#include "editpage/editpagecloud.h"

#include "book/booksyncstate.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "editpage/editpagelog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Returns the pointer by reference so that setInstance can replace it in place. The static is
// built on first use.
std::shared_ptr<EditPageCloud> &current()
{
    static std::shared_ptr<EditPageCloud> cloud = std::make_shared<EditPageCloud>();
    return cloud;
}

} // namespace

EditPageCloud::~EditPageCloud() = default;

EditPageCloud *EditPageCloud::instance()
{
    return current().get();
}

// instance() hands out a raw pointer that owns nothing, so a pointer fetched before this call must
// not be used after it unless someone else still holds the old object. A null argument builds a
// fresh EditPageCloud, which keeps instance() non-null.
void EditPageCloud::setInstance(std::shared_ptr<EditPageCloud> cloud)
{
    current() = cloud ? std::move(cloud) : std::make_shared<EditPageCloud>();
}

void EditPageCloud::uploadCloudBook(QSharedPointer<OneBook> book,
                                    const QList<QSharedPointer<OneChapter>> &chapters,
                                    std::function<void()> done)
{
    // done may be empty: calling an empty std::function throws, hence the check inside the
    // callback.
    CloudManager::uploadCloudBook(std::move(book), chapters, [done](QSharedPointer<OneBook>) {
        if (done)
            done();
    });
}

void EditPageCloud::addDayCount(const QJsonArray &records, Reply reply)
{
    CloudUtil::addDayCount(
        records, [reply = std::move(reply)](const QJsonValue &, bool ok, const QString &message) {
            if (reply)
                reply(ok, message);
        });
}

void EditPageCloud::cancelWordLock(bool isTime, int count, Reply reply)
{
    CloudUtil::cancelWordLock(isTime, count, std::move(reply));
}

void EditPageCloud::beginSync(const QSharedPointer<OneBook> &book, const QString &title,
                              const QString &text)
{
    if (!book)
        return;
    BookSyncState &state = book->getSyncState();
    state.start(title);
    // Tests for null, not for empty: an empty but non-null text is still written.
    if (!text.isNull())
        state.setProgress(0, text);
    // Clears the abort flag so that one set during an earlier run doesn't carry over into this
    // one.
    state.setAbort(false);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}

void EditPageCloud::setSyncProgress(const QSharedPointer<OneBook> &book, bool running,
                                    float progress, const QString &text, const QString &message)
{
    if (!book)
        return;
    BookSyncState &state = book->getSyncState();
    // setProgress takes both values, so keeping the old text means reading it from a snapshot and
    // passing it back.
    if (text.isNull())
        state.setProgress(progress, state.snapshot().text);
    else
        state.setProgress(progress, text);
    if (!message.isNull())
        state.setMessage(message);
    state.setRunning(running);
    // A report with running false leaves the abort flag as it stands.
    if (running)
        state.setAbort(false);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}

QString EditPageCloud::cloudStatusText(int status)
{
    return CloudManager::cloudStatusText(status);
}

void EditPageCloud::setCloudStatusButton(SvgToolButton *button, int status)
{
    CloudManager::setCloudStatusButton(button, status);
}
