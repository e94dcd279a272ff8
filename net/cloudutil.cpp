#include "net/cloudutil.h"

#include "core/settingutil.h"
#include "net/httpclient.h"

#include <QJsonDocument>
#include <QJsonObject>

void CloudUtil::init(QObject *parent)
{
    if (HttpClient *old = HttpClient::instance())
        old->deleteLater();
    HttpClient::setInstance(new HttpClient(parent));
}

qint64 CloudUtil::getUserId()
{
    const QVariant stored =
        SettingUtil::value(QStringLiteral("Login"), QStringLiteral("UserMsg"), QVariant());
    const QByteArray json = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                     : stored.toString().toUtf8();
    const qint64 id =
        QJsonDocument::fromJson(json).object().value(QStringLiteral("id")).toInteger();
    return id > 0 ? id : 0;
}
