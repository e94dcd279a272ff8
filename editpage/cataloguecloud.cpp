#include "editpage/cataloguecloud.h"

#include "book/onebook.h"
#include "book/onechapter.h"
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

void CatalogueCloud::syncCloudBook(QSharedPointer<OneBook> book, bool, bool, bool, SyncDone done)
{
    if (QWidget *window = QApplication::activeWindow())
        DialogUtil::showToast(window, unavailableText(), ToastType::Normal);
    if (done)
        QTimer::singleShot(0, qApp, [book, done] { done(book, {}); });
}

void CatalogueCloud::deleteUserSubs(const QList<QJsonObject> &, Reply reply)
{
    if (reply)
        QTimer::singleShot(0, qApp, [reply] { reply(false, unavailableText()); });
}

void CatalogueCloud::deleteUserChaps(const QList<UploadChap> &, Reply reply)
{
    if (reply)
        QTimer::singleShot(0, qApp, [reply] { reply(false, unavailableText()); });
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
