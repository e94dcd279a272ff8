#pragma once

#include <QString>
#include <QWidget>

// With PN_SCREENSHOT_DIR set, saves a picture of the widget there (for a look by eye).
inline void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PN_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
