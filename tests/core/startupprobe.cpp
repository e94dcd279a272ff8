// Runs the program's start-up with its two seams filled, for tst_startup:
// "hold" reports each session and keeps running (a refused second copy also
// reports the texts Qt's own dialogs show then); "restart" logs out twice
// (exit code 773) and then closes (0), reporting what of the old sessions is
// still alive when each new session starts; "shot DIR" saves pictures of the
// first windows, a dialog over its mask and a toast, for a person to look at;
// "tz" reports the time zone the session runs with; "lock" signs in and
// starts a writing lock.
#include "account/loginwindow.h"
#include "app/appstartup.h"
#include "lock/lockutil.h"
#include "mainwindow/mainwindow.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QList<QPointer<QWidget>> g_previous;

// What a successful login hands over (the probe has no service to sign in
// with): a main window opens and the login window closes.
void signIn(QWidget *login)
{
    (new MainWindow)->show();
    login->close();
}
} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("hold");
    AppStartup::Hooks hooks;
    hooks.refused = [](const QString &title, const QString &text) {
        say(QStringLiteral("refused|%1|%2").arg(title, text));
        // What Qt's own dialogs would say at this point: the notice's button and the
        // kind of a folder in a file dialog.
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
        say(QStringLiteral("qt texts|%1|%2")
                .arg(box.button(QMessageBox::Ok)->text(),
                     QFileIconProvider().type(QFileInfo(QDir::tempPath()))));
    };
    if (mode == "restart") {
        hooks.sessionStarted = [](int session, QWidget *login) {
            int alive = 0;
            for (const QPointer<QWidget> &w : std::as_const(g_previous))
                alive += w ? 1 : 0;
            say(QStringLiteral("session|%1|old alive %2|windows %3")
                    .arg(session)
                    .arg(alive)
                    .arg(QApplication::topLevelWidgets().size()));
            g_previous = {login};
            QTimer::singleShot(0, login, [session, login] {
                // Sign in: the login window hands over to the main window.
                signIn(login);
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (qobject_cast<MainWindow *>(w) && w->isVisible())
                        g_previous.append(w);
                }
                say(QStringLiteral("main window|%1").arg(g_previous.size() - 1));
                QCoreApplication::exit(session < 2 ? AppStartup::RestartCode : 0);
            });
        };
    } else if (mode == "shot" && argc > 2) {
        static const QString dir = QString::fromLocal8Bit(argv[2]);
        hooks.sessionStarted = [](int, QWidget *login) {
            QTimer::singleShot(300, login, [login] {
                login->grab().save(dir + QStringLiteral("/login.png"));
                signIn(login);
                QWidget *main = nullptr;
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (qobject_cast<MainWindow *>(w) && w->isVisible())
                        main = w;
                }
                QTimer::singleShot(300, main, [main] {
                    main->grab().save(dir + QStringLiteral("/main.png"));
                    DialogUtil::showToast(main, QStringLiteral("书籍已保存"), ToastType::Success);
                    DialogUtil::showToast(main,
                                          QStringLiteral("<h4>签到</h4>获得10经验<br/>《%1》")
                                              .arg(QStringLiteral("<b>书名</b>").toHtmlEscaped()),
                                          ToastType::Success, ToastPos::BottomRight, 0);
                    auto *dialog = DialogUtil::createConfirmDialog(
                        main, QStringLiteral("新建书籍"), QStringLiteral("请输入书名"), true,
                        QStringLiteral("我的小说"), 1, 20);
                    dialog->showWithMask();
                    QTimer::singleShot(800, main, [main] {
                        main->grab().save(dir + QStringLiteral("/dialog.png"));
                        QCoreApplication::exit(0);
                    });
                });
            });
        };
    } else if (mode == "lock") {
        hooks.sessionStarted = [](int, QWidget *login) {
            QTimer::singleShot(0, login, [login] {
                signIn(login);
                LockUtil::startLock(false, 500);
                say(QStringLiteral("locked|%1").arg(LockUtil::isLocked()));
            });
        };
    } else if (mode == "tz") {
        hooks.sessionStarted = [](int, QWidget *login) {
            const QDateTime noon(QDate(2026, 7, 1), QTime(12, 0));
            say(QStringLiteral("tz|%1|%2|%3")
                    .arg(QString::fromLocal8Bit(qgetenv("TZ")),
                         QString::number(qEnvironmentVariableIsSet("TZ")),
                         QString::number(noon.offsetFromUtc())));
            QTimer::singleShot(0, login, [] { QCoreApplication::exit(0); });
        };
    } else {
        hooks.sessionStarted = [](int session, QWidget *) {
            say(QStringLiteral("session|%1").arg(session));
        };
    }
    AppStartup::Parts parts;
    parts.startServices = [](QObject *application) { CloudUtil::init(application); };
    parts.createLoginWindow = [] { return new LoginWindow; };
    return AppStartup::run(argc, argv, parts, hooks);
}
