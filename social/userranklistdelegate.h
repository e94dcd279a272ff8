#pragma once

#include "ui/framework/innerbuttonitemdelegate.h"

// Paints a ranking row (40 px): place disc, avatar, name with badge and the
// user's value in that ranking. The avatar is an invisible inner button: a
// left click on it reports onInnerButtonClicked (button 0) so that the
// ranking can open the profile.
class UserRankListDelegate : public InnerButtonItemDelegate
{
    Q_OBJECT
public:
    UserRankListDelegate(int rankType, QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void initInnerButtonOption(int i, QStyleOptionButton *buttonOption,
                               const QStyleOptionViewItem &option,
                               const QModelIndex &index) const override;
    InnerButtonInfo innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const override;

private:
    int m_rankType;
    QWidget *m_view;
};
