#pragma once

#include <QObject>

// Sees the events of every object of the GUI thread and never consumes one:
// a window or dialog that closes takes its toasts with it.
class AppCommonEventFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
