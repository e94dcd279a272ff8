#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// A named application record ("push/appMsg/getAppMsg"); "window_version" holds
// the latest version code as decimal text.
class AppMsg : public JsonEntity
{
public:
    explicit AppMsg(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    QString getName() const;
    QString getValue() const;
    QString getAddText() const;
    QString getAddText2() const;
};

Q_DECLARE_METATYPE(AppMsg)
