#pragma once

#include "ui/framework/dialogutil.h"

// A toast that carries names, file names or texts of the service: shown
// exactly as given, never read as markup.
namespace PlainToast {

inline QPointer<ToastDialog> show(QWidget *parent, const QString &text,
                                  int type = ToastType::Normal, int flags = ToastPos::TopCenter,
                                  int duration = 4000)
{
    const QPointer<ToastDialog> toast = DialogUtil::showToast(parent, text, type, flags, duration);
    if (toast)
        toast->setTextFormat(Qt::PlainText);
    return toast;
}

} // namespace PlainToast
