#include "mainwindow/bookgroupbutton.h"

#include <QMouseEvent>

BookGroupButton::BookGroupButton(QWidget *parent)
    : QPushButton(parent)
{}

void BookGroupButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit onShowContextMenu(this);
    // The push button clicks on a left release only, so a right release only ends the press.
    QPushButton::mouseReleaseEvent(event);
}
