#pragma once

#include "net/taskmsg.h"
#include "ui/framework/entitymodel.h"

// The day's tasks of the sign-in dialog, in the service's order; role
// EntityModel::ItemRole gives the row's TaskMsg.
class TaskListModel : public EntityModel<TaskMsg>
{
public:
    explicit TaskListModel(const QList<TaskMsg> &list = {}, QObject *parent = nullptr)
        : EntityModel<TaskMsg>(list, parent)
    {}
};
