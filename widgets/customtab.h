#pragma once

#include "widgets/pnwidgets_global.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

class AbstractTabBarModel;
class CloseButton;
class CustomTabBar;

// One tab of a CustomTabBar. Everything it shows is read from the bar's model
// row at the tab's position; the bar places and animates it.
class PNWIDGETS_EXPORT CustomTab : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor selectColor READ selectColor WRITE setSelectColor)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
public:
    explicit CustomTab(CustomTabBar *bar);
    ~CustomTab() override;

    QString text() const;
    QIcon icon() const;
    void setIcon(const QIcon &icon);
    QColor textColor() const;
    QColor selectColor() const;
    void setSelectColor(const QColor &color);
    QString toolTip() const;
    Qt::Alignment textAlignment() const;
    int maxWidth() const;
    int minWidth() const;
    bool closeable() const;
    bool movable() const;
    bool onlyRead() const;
    QIcon readOnlyIcon() const;
    QVariant data(int role) const;

    AbstractTabBarModel *model() const;
    CustomTabBar *tabBar() const;
    bool isSelected() const;

    // The width this tab takes in the row while it is still sliding.
    int realWidth() const;
    void realMove(const QPoint &pos, bool force);
    void realMove(int x, int y, bool force);
    void setCanMoveAnimate(bool animate, bool swapping);
    // While dragged: asks the model to swap with the tab under its centre.
    void checkMove() const;

signals:
    void onClosed(CustomTab *tab);
    void onPressed(CustomTab *tab, QMouseEvent *event);
    void onClicked(CustomTab *tab, QMouseEvent *event);
    void onDoubleClicked(CustomTab *tab, QMouseEvent *event);
    void onRightMouseClicked(CustomTab *tab, QMouseEvent *event);
    void onMiddleMouseClicked(CustomTab *tab, QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class CustomTabBar;

    QPointer<CustomTabBar> bar;
    CloseButton *closeButton;
    QPoint realPos;
    bool canMoveAnimate = false;
    bool isDragging = false;
    bool followView = true;
    bool isSwapping = false;
    bool isPressed = false;
    Qt::MouseButton pressButton = Qt::NoButton;
    QPointF pressGlobalPos;
    QPointF pressRealPos;
    bool firstPlacement = true;
};
