#include "editpage/editpagecloud.h"

#include "book/onebook.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"

namespace {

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
    CloudManager::beginSync(book, title, text);
}

void EditPageCloud::setSyncProgress(const QSharedPointer<OneBook> &book, bool running,
                                    float progress, const QString &text, const QString &message)
{
    CloudManager::setSyncProgress(book, running, progress, text, message);
}

QString EditPageCloud::cloudStatusText(int status)
{
    return CloudManager::cloudStatusText(status);
}

void EditPageCloud::setCloudStatusButton(SvgToolButton *button, int status)
{
    CloudManager::setCloudStatusButton(button, status);
}
