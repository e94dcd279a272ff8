#include "editpage/cataloguecloud.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadsub.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"

#include <QApplication>
#include <QTimer>

namespace {

std::shared_ptr<CatalogueCloud> &current()
{
    static std::shared_ptr<CatalogueCloud> cloud = std::make_shared<CatalogueCloud>();
    return cloud;
}

} // namespace

CatalogueCloud::~CatalogueCloud() = default;

QString CatalogueCloud::unavailableText()
{
    return QStringLiteral("云端同步尚未开放");
}

CatalogueCloud *CatalogueCloud::instance()
{
    return current().get();
}

void CatalogueCloud::setInstance(std::shared_ptr<CatalogueCloud> cloud)
{
    current() = cloud ? std::move(cloud) : std::make_shared<CatalogueCloud>();
}

void CatalogueCloud::syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool full,
                                   SyncDone done)
{
    CloudManager::syncCloudBook(std::move(book), pull, upload, full, std::move(done));
}

void CatalogueCloud::deleteUserSubs(const QList<QJsonObject> &volumes, Reply reply)
{
    QList<UploadSub> records;
    for (const QJsonObject &volume : volumes)
        records.append(UploadSub(volume));
    CloudUtil::deleteUserSubs(records, std::move(reply));
}

void CatalogueCloud::deleteUserChaps(const QList<UploadChap> &chapters, Reply reply)
{
    CloudUtil::deleteUserChaps(chapters, std::move(reply));
}

void CatalogueCloud::dealConflicts(const QList<ConflictItem> &items, QWidget *parent)
{
    QStringList names;
    for (const ConflictItem &item : items) {
        if (item.chapter)
            names << QStringLiteral("【%1】").arg(item.chapter->name());
    }
    BaseDialog *dialog = DialogUtil::createBaseDialog(
        parent ? parent->window() : nullptr, QStringLiteral("章节冲突"),
        QStringLiteral("以下章节的本地与云端内容都有修改，本地内容已保留：\n%1")
            .arg(names.join(QLatin1Char('\n'))),
        true, false, false, 0, false, QString(), 1, 100);
    dialog->exec();
    delete dialog;
}
