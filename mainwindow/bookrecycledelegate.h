#pragma once

#include "ui/framework/innerbuttonitemdelegate.h"

class SvgPushButton;

// One row of the book recycle bin: cover, name, word count and last chapter, with
// the buttons "恢复本书" (0) and "彻底删除" (1).
class BookRecycleDelegate : public InnerButtonItemDelegate
{
    Q_OBJECT
public:
    explicit BookRecycleDelegate(QWidget *view);

    InnerButtonInfo innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    // The width of both buttons.
    int buttonWidth() const;

    SvgPushButton *m_restoreButton;
    SvgPushButton *m_deleteButton;
};
