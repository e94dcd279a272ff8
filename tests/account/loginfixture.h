#pragma once

// What the login window tests share: a fresh window on a clean login store,
// the window's widgets by object name, its toasts, the main window a login
// opens, and counts in the real service's request log.

#include "account/loginwindow.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "mainwindow/mainwindow.h"
#include "net/appmsg.h"
#include "net/cloudutil.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTest>
#include <QTimerEvent>

#include <memory>

namespace LoginFixture {

// Nobody logged in, no stored e-mail or automatic-login choice.
inline void clearLoginSettings()
{
    CloudUtil::saveLogin(QString(), QJsonObject());
    SettingUtil::remove(QStringLiteral("Login"), QStringLiteral("emailCache"));
    SettingUtil::remove(QStringLiteral("Login"), QStringLiteral("autoLogin"));
}

// A new login window, shown (its set-up runs on the first show).
inline std::unique_ptr<LoginWindow> openWindow()
{
    auto window = std::make_unique<LoginWindow>();
    window->show();
    return window;
}

template <class T> T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s in the window", name);
    return found;
}

inline QStringList toastTexts(QWidget *window)
{
    QStringList texts;
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(window);
    for (const ToastDialog *toast : toasts)
        texts.append(toast->text());
    return texts;
}

inline QList<MainWindow *> mainWindows()
{
    QList<MainWindow *> windows;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            windows.append(window);
    }
    return windows;
}

// Ends what a login opened, as a log-out would.
inline void closeMainWindows()
{
    Utils::setExiting();
    qDeleteAll(mainWindows());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Utils::resetExiting();
}

inline int requestCount(ServiceFixture &service, const QString &path)
{
    int count = 0;
    const QJsonArray log = service.requests();
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}

inline QJsonObject requestBody(const QJsonObject &entry)
{
    return QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8())
        .object();
}

// Makes sure that nothing the window might have sent is still on its way: a
// request of our own, sent after it, has been answered.
inline bool drainRequests()
{
    bool answered = false;
    CloudUtil::getAppMsg([&answered](const AppMsg &, bool, const QString &) { answered = true; });
    return waitFor([&] { return answered; });
}

// Requests other than drainRequests' own.
inline QStringList windowRequests(ServiceFixture &service)
{
    QStringList paths;
    const QJsonArray log = service.requests();
    for (const QJsonValue &entry : log) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        if (path != QLatin1String("push/appMsg/getAppMsg"))
            paths.append(path);
    }
    return paths;
}

// One tick of a window timer, without waiting for it.
inline void tick(QObject *window, int timerId)
{
    QTimerEvent event(timerId);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace LoginFixture
