#pragma once

#include <QFrame>

// A translucent panel over a whole host window that takes its mouse input
// and darkens it while an in-window dialog (its child) is open.
class MaskWidget : public QFrame
{
    Q_OBJECT
public:
    MaskWidget(QWidget *parent, bool showBackground);
    ~MaskWidget() override;

    void setBackgroundVisible(bool visible);

signals:
    // The mask itself, not the dialog on it, was clicked with the left button.
    void maskPress();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
