#include "app/appstartup.h"

#include "app/appcommoneventfilter.h"
#include "app/singleinstance.h"
#include "book/atomicfilepath.h"
#include "core/constants.h"
#include "core/platform/terminationsignals.h"
#include "core/skinmanager.h"
#include "core/startup.h"
#include "core/utils.h"
#include "editor/chapteredit.h"
#include "lock/lockplatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QTranslator>

int AppStartup::run(int &argc, char **argv, const Parts &parts, const Hooks &hooks)
{
    Startup::useSystemTimeZoneFile();
    Startup::keepFreedMemory();
    // The writing lock can cover the screens only on X11.
    LockPlatform::preferXcb();
    QApplication app(argc, argv);
    // Qt's own texts in Chinese before the first dialog (the notices just below, the
    // standard buttons, file dialogs).
    QTranslator translator;
    if (translator.load(QStringLiteral(":/res/translation/qt_zh_CN.qm")))
        app.installTranslator(&translator);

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
    TerminationSignals::install(&app, [](int signal) { endForSessionEnd(signal); });
    // Book files could not be read or written right with unusable keys.
    if (!Startup::checkConfiguration())
        return 1;
    // What an export ended early (a kill, a crash) left beside the files it wrote.
    AtomicFilePath::removeLeftovers();

    // Lives as long as the application; it only watches.
    app.installEventFilter(new AppCommonEventFilter(&app));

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
        delete login;
        login = parts.createLoginWindow();
        login->show();
        if (hooks.sessionStarted)
            hooks.sessionStarted(++session, login);
        code = app.exec();
    }
    endSession();
    delete login;
    // The last save passes of closed editors run on the pool.
    QThreadPool::globalInstance()->waitForDone(SaveWaitMs);
    return code;
}

void AppStartup::endForSessionEnd(int signal)
{
    qInfo("AppStartup: session ends (signal %d)", signal);
    // As on a window close, every editor stores its text; the program then
    // ends without asking the pages. A running writing lock stays stored and
    // counts as a forced exit at the next login.
    Utils::setExiting();
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (auto *editor = qobject_cast<ChapterEdit *>(widget))
            editor->close();
    }
    QCoreApplication::exit(0);
}

void AppStartup::endSession()
{
    QApplication::closeAllWindows();
    // Windows closed with delete-on-close are only queued for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deleting a parentless window takes its child windows with it.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows.append(widget);
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        if (window && !window->parentWidget())
            delete window.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
