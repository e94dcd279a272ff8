#include "app/appcommoneventfilter.h"

#include "ui/framework/toastdialog.h"

#include <QEvent>
#include <QWidget>

bool AppCommonEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Pop-up shadows need no handling here: on Linux menus, tool tips and
    // combo-box lists carry no system shadow of their own to take off.
    if (event->type() == QEvent::Close && watched->isWidgetType())
        ToastDialog::removeToast(static_cast<QWidget *>(watched), nullptr);
    return QObject::eventFilter(watched, event);
}
