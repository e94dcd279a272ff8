/*
 * Runs the program from the single-instance claim to the exit code. The claim comes before
 * handlers, configuration check, services and skins, so a second copy leaves early with 0, while
 * unusable configuration ends with 1. After that each session is one login window and one
 * app.exec(); RestartCode ends the session through endSession() and begins the next in the same
 * process.
 */
#include "core/appstartup.h"

#include "core/appcommoneventfilter.h"
#include "core/constants.h"
#include "core/singleinstance.h"
#include "core/skinmanager.h"
#include "core/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

int AppStartup::run(int &argc, char **argv, const Parts &parts, const Hooks &hooks)
{
    Startup::useSystemTimeZoneFile();
    QApplication app(argc, argv);

    // Claimed once and kept until run() returns: a log-out is another turn of the loop below, not
    // a new start of the program.
    SingleInstance instance(SingleInstance::userKey());
    if (!instance.claim()) {
        const QString text = QStringLiteral("程序已存在请勿多次启动！");
        if (hooks.refused)
            hooks.refused(APP_NAME, text);
        else
            QMessageBox::critical(nullptr, APP_NAME, text, QMessageBox::Ok);
        return 0;
    }

    Startup::installHandlers();
    // Book files could not be read or written right with unusable keys.
    if (!Startup::checkConfiguration())
        return 1;

    // Lives as long as the application; it only watches.
    app.installEventFilter(new AppCommonEventFilter(&app));

    QTranslator translator;
    if (translator.load(QStringLiteral(":/res/translation/qt_zh_CN.qm")))
        app.installTranslator(&translator);

    Q_ASSERT(parts.createLoginWindow);
    if (parts.startServices)
        parts.startServices(&app);
    SkinManager::loadSkins();

    int session = 0;
    QPointer<QWidget> login = parts.createLoginWindow();
    login->show();
    if (hooks.sessionStarted)
        hooks.sessionStarted(session, login);
    int code = app.exec();
    while (code == RestartCode) {
        endSession();
        // Usually null by now, since endSession() deletes parentless windows; deleting through a
        // null QPointer does nothing.
        delete login;
        login = parts.createLoginWindow();
        login->show();
        if (hooks.sessionStarted)
            hooks.sessionStarted(++session, login);
        code = app.exec();
    }
    endSession();
    delete login;
    return code;
}

void AppStartup::endSession()
{
    // Hidden windows and windows that refuse to close survive this call and are deleted below.
    QApplication::closeAllWindows();
    // Windows closed with delete-on-close are only queued for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deleting a parentless window takes its child windows with it.
    QList<QPointer<QWidget>> windows;
    // Guarded pointers, because deleting one window can destroy others further down the list;
    // their entries turn null and are skipped.
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows.append(widget);
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        if (window && !window->parentWidget())
            delete window.data();
    }
    // The destructors above may have queued further objects with deleteLater(), and between two
    // exec() calls no event loop runs to delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
