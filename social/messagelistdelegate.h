#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

// Paints one dialog of the message centre in a 60-pixel row: the peer's avatar
// (the notice icon for the system dialog), the name coloured by the peer's
// badge, the time of the last change, a red unread badge and the preview of
// the last line. Names and previews are drawn as plain text.
class MessageListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The view is also the delegate's parent.
    explicit MessageListDelegate(QObject *view);
    ~MessageListDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The width of the unread badge for a count drawn in that font.
    static int badgeWidth(const QFontMetrics &metrics, qint64 count);

private:
    QObject *m_view;
    QPixmap m_systemIcon;
};
