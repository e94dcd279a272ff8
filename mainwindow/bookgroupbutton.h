#pragma once

#include <QPushButton>

// The push button of one shelf group; a right-button release asks for the
// group's menu instead of clicking.
class BookGroupButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BookGroupButton(QWidget *parent = nullptr);

signals:
    void onShowContextMenu(QAbstractButton *button);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
