#pragma once

#include "widgets/initwidget.h"

#include <QColor>
#include <QPixmap>

class QPainter;

// A page that can draw an "empty" state (icon and text) over itself, for
// lists that have nothing to show yet.
class PNWIDGETS_EXPORT EmptyWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit EmptyWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Takes effect at the next paint; callers update the widget themselves.
    void showEmpty(bool show, const QString &text = QString());

protected:
    void paintEvent(QPaintEvent *event) override;
    // Sets the pen and opacity the empty text is drawn with: the painter's pen (the text
    // colour) half faded here; a page on a skin's ground sets it as that skin's quiet text.
    virtual void setEmptyTextPen(QPainter *painter) const;

private:
    QPixmap emptyPixmap;
    bool isShowEmpty = false;
    QColor pixmapColor;
    QString emptyText;
};
