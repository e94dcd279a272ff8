/*
 * Draws feed entries as a timeline and tells the view how tall each row must be. sizeHint
 * estimates the wrapped line count from the font and the view's width, and paint lays out the row
 * inside the rectangle it is given. Both read a UserLive from Qt::UserRole and leave an index
 * without one to the base class.
 */
#include "social/userlivedelegate.h"

#include "core/utils.h"
#include "net/userlive.h"

#include <QDate>
#include <QPainter>
#include <QWidget>

#include <cmath>

UserLiveDelegate::UserLiveDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QString UserLiveDelegate::timeText(const QDateTime &createdAt)
{
    // Converted before the comparison because QDate::currentDate is local: 23:30 UTC already
    // belongs to the next day at UTC+2.
    const QDateTime local = createdAt.toLocalTime();
    return local.toString(local.date() == QDate::currentDate()
                              ? QStringLiteral("HH:mm:ss")
                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void UserLiveDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QVariant item = index.data(Qt::UserRole);
    if (!index.isValid() || !item.canConvert<UserLive>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const UserLive live = item.value<UserLive>();
    const QColor color = option.palette.color(QPalette::Text);
    const int width = option.rect.width();
    const int height = option.rect.height();

    painter->save();
    // Only y is shifted: heights below count from the row's top, while x ignores the rectangle's
    // left edge.
    painter->translate(0, option.rect.top());
    painter->setOpacity(0.6);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->drawLine(10, 0, 10, height);

    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawEllipse(QPoint(10, 15), 4, 4);

    painter->setPen(color);
    painter->setFont(option.font);
    painter->drawText(20, option.fontMetrics.height() / 2 + 14, timeText(live.getCreatedAt()));

    painter->setPen(Qt::NoPen);
    painter->setBrush(Utils::contrastColor(color));
    painter->drawRoundedRect(QRect(20, 30, width - 30, height - 35), 2, 2);

    // Drawn, never interpreted: the text is the user's own.
    painter->setPen(color);
    painter->setOpacity(1);
    painter->drawText(QRect(26, 36, width - 40, height - 30), Qt::AlignLeft | Qt::TextWordWrap,
                      live.getText());
    painter->restore();
}

QSize UserLiveDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant item = index.data(Qt::UserRole);
    if (!index.isValid() || !item.canConvert<UserLive>())
        return QStyledItemDelegate::sizeHint(option, index);
    const int viewWidth = option.widget ? option.widget->width() : 0;
    // The floor of 50 keeps the divisor positive without a widget (width 0) or in a very narrow
    // one.
    const int divisor = viewWidth < 100 ? 50 : viewWidth - 50;
    const float advance =
        float(option.fontMetrics.horizontalAdvance(item.value<UserLive>().getText()));
    // In a view 350 wide the divisor is 300, so text 620 wide needs ceil(2.07) = 3 lines; empty
    // text gives 0, raised to 1 below.
    int lines = int(std::ceil(advance / float(divisor)));
    if (lines <= 0)
        lines = 1;
    return QSize(100, option.fontMetrics.height() * lines + 50);
}
