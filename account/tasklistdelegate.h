#pragma once

#include <QDateTime>
#include <QStyledItemDelegate>

// Paints one daily task: a "任务" tag and the name, the rewards as chips
// below, and a badge at the right saying whether the task was done today.
class TaskListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TaskListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Done today: the task was last finished on now's calendar day (local time).
    static bool isFinishedToday(const QDateTime &finishTime, const QDateTime &now);
};
