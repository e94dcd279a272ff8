#pragma once

#include "ui/framework/innerbuttonitemdelegate.h"

// Paints a member row: avatar, name and the tags for progress, owner and
// ready state; in the room chat window also the buttons "查看资料" (0) and
// "踢出" (1) on the hovered row.
class PkRoomUserListDelegate : public InnerButtonItemDelegate
{
    Q_OBJECT
public:
    explicit PkRoomUserListDelegate(QWidget *view);
    PkRoomUserListDelegate(bool showButtons, QWidget *view);
    ~PkRoomUserListDelegate() override;

    bool showButtons() const { return m_showButtons; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    InnerButtonInfo innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const override;

private:
    bool m_showButtons;
    QWidget *m_view;
};
