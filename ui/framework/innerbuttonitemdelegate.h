#pragma once

#include "ui/framework/innerbuttoninfo.h"

#include <QList>
#include <QStyledItemDelegate>

class QStyleOptionButton;
class SvgPushButton;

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

    // Fills in what the template i gives the button drawn for an item. By
    // default an SvgPushButton template gives its icon for the state drawn;
    // the text and icon size of any button template are taken afterwards.
    virtual void initInnerButtonOption(int i, QStyleOptionButton *buttonOption,
                                       const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const;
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

protected:
    // Appends a hidden SvgPushButton on the view as the next template.
    SvgPushButton *addSvgInnerButton(const char *name, const QString &text, const char *svgFile);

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
