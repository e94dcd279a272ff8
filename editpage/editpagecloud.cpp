#include "editpage/editpagecloud.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "editpage/editpagelog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "widgets/svgtoolbutton.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

std::shared_ptr<EditPageCloud> &current()
{
    static std::shared_ptr<EditPageCloud> cloud = std::make_shared<EditPageCloud>();
    return cloud;
}

} // namespace

EditPageCloud::~EditPageCloud() = default;

QString EditPageCloud::unavailableText()
{
    return QStringLiteral("云端同步尚未开放");
}

EditPageCloud *EditPageCloud::instance()
{
    return current().get();
}

void EditPageCloud::setInstance(std::shared_ptr<EditPageCloud> cloud)
{
    current() = cloud ? std::move(cloud) : std::make_shared<EditPageCloud>();
}

void EditPageCloud::uploadCloudBook(QSharedPointer<OneBook> book,
                                    const QList<QSharedPointer<OneChapter>> &chapters,
                                    std::function<void()> done)
{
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
    if (!text.isNull())
        state.setProgress(0, text);
    state.setAbort(false);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}

void EditPageCloud::setSyncProgress(const QSharedPointer<OneBook> &book, bool running,
                                    float progress, const QString &text, const QString &message)
{
    if (!book)
        return;
    BookSyncState &state = book->getSyncState();
    if (text.isNull())
        state.setProgress(progress, state.snapshot().text);
    else
        state.setProgress(progress, text);
    if (!message.isNull())
        state.setMessage(message);
    state.setRunning(running);
    if (running)
        state.setAbort(false);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}

QString EditPageCloud::cloudStatusText(int status)
{
    if ((status & CloudStatus::Conflict) == CloudStatus::Conflict)
        return QStringLiteral("有冲突");
    if (status & CloudStatus::NeedUpload)
        return QStringLiteral("待上传");
    if (status & CloudStatus::NeedPull)
        return QStringLiteral("待拉取");
    if ((status & CloudStatus::Synced) || !(status & CloudStatus::Error))
        return QStringLiteral("已同步");
    return QStringLiteral("有错误");
}

void EditPageCloud::setCloudStatusButton(SvgToolButton *button, int status)
{
    if (!button)
        return;
    QString icon;
    if ((status & CloudStatus::Conflict) == CloudStatus::Conflict)
        icon = QStringLiteral(":/res/svg/ic_cloud_modified.svg");
    else if (status & CloudStatus::NeedUpload)
        icon = QStringLiteral(":/res/svg/ic_cloud_upload.svg");
    else if (status & CloudStatus::NeedPull)
        icon = QStringLiteral(":/res/svg/ic_cloud_download.svg");
    else if ((status & CloudStatus::Synced) || !(status & CloudStatus::Error))
        icon = QStringLiteral(":/res/svg/ic_cloud_ready.svg");
    else
        icon = QStringLiteral(":/res/svg/ic_cloud_error.svg");
    button->setSvgFile(icon);
    button->setText(cloudStatusText(status));
}
