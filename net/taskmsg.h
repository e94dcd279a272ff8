/*
 * Declares a read-only view of a task; the default argument wraps an empty JSON object.
 */
#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One daily task ("user/action/taskList").
class TaskMsg : public JsonEntity
{
public:
    explicit TaskMsg(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    QString getTaskName() const;
    int getCoinCount() const;
    int getExp() const;
    QDateTime getUserFinishTime() const;
};

// Lets a TaskMsg be held in a QVariant.
Q_DECLARE_METATYPE(TaskMsg)
