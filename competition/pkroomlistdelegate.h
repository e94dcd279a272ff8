#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

class PkRoom;

// Paints a room of the room list as a card: owner avatar, title, message,
// the tags (number, type, target, state), the member count and the lock and
// device icons. Waiting rooms show the pointing hand under the mouse.
class PkRoomListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Where the icons of a card go, right to left from the end of the tag row.
    struct IconPlaces
    {
        QRect lock;  // empty when the room is open
        QRect phone; // empty unless phones only
        QRect computer;
    };

    explicit PkRoomListDelegate(QObject *view);
    ~PkRoomListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The icons of a room on a card of that size, in cell coordinates.
    static IconPlaces iconPlaces(const PkRoom &room, const QSize &cell);
    int hoverRow() const { return m_hoverRow; }

private:
    void updateIcons(const QColor &color) const;

    QWidget *m_view;
    mutable int m_hoverRow = -1;
    mutable QColor m_iconColor;
    mutable QPixmap m_lockIcon;
    mutable QPixmap m_phoneIcon;
    mutable QPixmap m_computerIcon;
};
