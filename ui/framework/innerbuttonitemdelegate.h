#pragma once

#include "ui/framework/innerbuttoninfo.h"

#include <QList>
#include <QStyledItemDelegate>

class QStyleOptionButton;

// Item-delegate base that draws push buttons inside every list item, gives
// them hover, pressed and disabled looks and a cursor, and reports a click on
// one of them. Subclasses draw the item's own content. The view needs mouse
// tracking for the hover look.
class InnerButtonItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit InnerButtonItemDelegate(QWidget *view);
    ~InnerButtonItemDelegate() override;

    // Appends a template button (kept hidden by its owner, may be null); its
    // position in the list is its button index for every item.
    void addInnerButton(QWidget *button);
    QWidget *getInnerButton(qsizetype index) const;
    qsizetype innerButtonCount() const { return m_innerButtons.size(); }

    virtual void initInnerButtonOption(int i, QStyleOptionButton *buttonOption,
                                       const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const = 0;
    virtual InnerButtonInfo innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const;

    // The button's rectangle in the view.
    static QRect innerButtonRect(const QStyleOptionViewItem &option, const InnerButtonInfo &info);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    void paintInnerButtons(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const;

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void onInnerButtonClicked(const QModelIndex &index, qsizetype innerButtonIndex,
                              QRect buttonRect);

private:
    QWidget *m_view;
    QList<QWidget *> m_innerButtons;
    bool m_buttonHovered = false;
    bool m_buttonPressed = false;
    Qt::MouseButtons m_mouseButtons;
};
