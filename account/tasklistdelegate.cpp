/*
 * Draws a row of the task list from the TaskMsg that the model gives under ItemRole, and reports a
 * fixed row size. The painting works in row-local coordinates on one rectangle that shrinks as it
 * goes: what is drawn at the left moves its left edge on, and the reward line moves its top down,
 * so the order of the steps sets the layout. Whether a task counts as done is worked out against
 * the clock at each paint; no state is kept between calls.
 */
#include "account/tasklistdelegate.h"

#include "net/taskmsg.h"
#include "ui/framework/entitymodel.h"

#include <QFontMetrics>
#include <QPainter>

TaskListDelegate::TaskListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

bool TaskListDelegate::isFinishedToday(const QDateTime &finishTime, const QDateTime &now)
{
    // An invalid time gives false. Calendar days are compared, not elapsed time: finished at 23:50
    // and painted at 00:10 is already not done.
    return finishTime.isValid() && finishTime.toLocalTime().date() == now.toLocalTime().date();
}

QSize TaskListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return {200, 54};
}

void TaskListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (!index.isValid() || !index.model())
        return;
    const QVariant item = index.data(EntityModel<TaskMsg>::ItemRole);
    if (!item.canConvert<TaskMsg>())
        return;
    const TaskMsg task = item.value<TaskMsg>();

    painter->save();
    painter->translate(option.rect.topLeft());
    QRect r = QRect(QPoint(0, 0), option.rect.size()).adjusted(10, 5, -10, -5);
    const QColor text = option.palette.color(QPalette::Text);

    // The tag, centred on the 20-pixel name line.
    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    const QString tag = QStringLiteral("任务");
    const int tagWidth = QFontMetrics(font).horizontalAdvance(tag);
    const QRect tagRect(r.left(), r.top() + 3, tagWidth + 6, 14);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(230, 230, 0, 240));
    painter->drawRoundedRect(tagRect, 2, 2);
    painter->setPen(Qt::black);
    painter->drawText(tagRect, Qt::AlignCenter, tag);
    // The tag is tagWidth + 6 wide, which leaves 9 pixels before the name. The chips start at this
    // same left edge.
    r.setLeft(r.left() + tagWidth + 15);

    // The name stops 100 pixels short of the right edge, clear of the badge.
    painter->setPen(text);
    font.setPixelSize(16);
    painter->setFont(font);
    painter->drawText(QRect(r.topLeft(), QSize(r.width() - 100, 20)),
                      Qt::AlignLeft | Qt::AlignVCenter, task.getTaskName());

    painter->setRenderHint(QPainter::Antialiasing, true);
    font.setPixelSize(12);
    painter->setFont(font);
    const bool done = isFinishedToday(task.getUserFinishTime(), QDateTime::currentDateTime());
    const QString state = done ? QStringLiteral("已完成") : QStringLiteral("未完成");
    const int stateWidth = QFontMetrics(font).horizontalAdvance(state) + 14;
    // Must be taken before r's top moves down for the chips. In a 54-pixel row r spans 5 to 48,
    // its centre is 26, and the badge starts at 16.
    const QRect badge(r.right() - stateWidth, r.center().y() - 10, stateWidth, 20);
    painter->setPen(Qt::NoPen);
    painter->setBrush(done ? QColor(0, 230, 0, 240) : QColor(230, 230, 230, 50));
    painter->drawRoundedRect(badge, 10, 10);
    painter->setPen(text);
    painter->drawText(badge, Qt::AlignCenter, state);

    r.setTop(r.top() + 25);
    font.setPixelSize(10);
    painter->setFont(font);
    const QFontMetrics chipMetrics(font);
    for (const QString &chip : {QStringLiteral("经验+%1").arg(task.getExp()),
                                QStringLiteral("代币+%1").arg(task.getCoinCount())}) {
        const int width = chipMetrics.horizontalAdvance(chip);
        const QRect chipRect(r.topLeft(), QSize(width + 8, font.pixelSize() + 6));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(230, 230, 230, 50));
        painter->drawRoundedRect(chipRect, 2, 2);
        painter->setPen(text);
        painter->drawText(chipRect, Qt::AlignCenter, chip);
        // A chip is its text plus 8 wide, so a step of 10 leaves 2 pixels between chips.
        r.setLeft(r.left() + width + 10);
    }
    painter->restore();
}
