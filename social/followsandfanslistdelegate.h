#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

class SvgToolButton;

// Paints a follows or fans row (60 px): avatar, name in its badge colour,
// online mark and, for a fan the current user does not follow back, a follow
// button at the right end. A left click on that button is reported by
// onButtonClicked; elsewhere the view handles the mouse as usual.
class FollowsAndFansListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FollowsAndFansListDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Whether the row draws the follow button (a fan not followed back).
    static bool hasButton(const QModelIndex &index);
    // The button's rectangle in the row of rowRect.
    QRect buttonRect(int button, const QRect &rowRect) const;

signals:
    void onButtonClicked(const QModelIndex &index, int button);

private:
    QWidget *m_view;
    SvgToolButton *m_followButton;
    bool m_pressed = false;
    Qt::MouseButtons m_mouseButtons;
    // One entry per inner button: its place relative to the row's top-right
    // corner, its template and whether the cursor is over it.
    QList<QRect> m_buttonRects;
    QList<QPointer<SvgToolButton>> m_buttons;
    QList<bool> m_hovered;
};
