/*
 * Joins the parts of the program and starts it. main() fills AppStartup::Parts with two functions
 * and passes them to AppStartup::run(), which calls them once the application object exists. The
 * first starts the cloud client and registers factories and callbacks through static setters,
 * through which pages, windows and dialogs get built later. The second builds the login window of
 * each session.
 */
#include "account/coincountwidget.h"
#include "account/loginwindow.h"
#include "account/settingwindow.h"
#include "account/signdialog.h"
#include "app/appstartup.h"
#include "book/onebook.h"
#include "competition/pkroommanager.h"
#include "competition/pkroomwidget.h"
#include "editpage/editpage.h"
#include "editpage/pkinputcount.h"
#include "editpage/tabbarmodel.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mywritewidget.h"
#include "mainwindow/usermsgwidget.h"
#include "net/cloudutil.h"
#include "social/followandfanswidget.h"
#include "social/mymessagewidget.h"
#include "social/userdetaildialog.h"
#include "social/userrankwidget.h"

#include <QApplication>

namespace {

// True while a book tab of a main window shows the book: its file must not move.
bool bookHeldByATab(const QSharedPointer<OneBook> &book)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        // Top-level widgets include dialogs and pop-ups; the cast gives null for those.
        const auto *window = qobject_cast<MainWindow *>(widget);
        if (!window)
            continue;
        for (const TabBarItem &item : window->getTabBarModel()->getTabList()) {
            // Compares the object, not the file: a second OneBook opened on the same path would
            // not match. A tab whose data holds no book yields a null pointer, so the argument
            // must not be null.
            if (item.data.value<QSharedPointer<OneBook>>() == book)
                return true;
        }
    }
    return false;
}

} // namespace

// The environment is set before anything else, because Qt Multimedia reads the variable when it
// loads its backend.
int main(int argc, char *argv[])
{
    // Qt 6.4's GStreamer media backend crashes on systems without GStreamer's base
    // plugins; the typing sounds play through the FFmpeg backend unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");

    AppStartup::Parts parts;
    // Runs after the single-instance check and before the first login window is built, and only
    // once: the registrations stay in force when a log-out starts a new session.
    parts.startServices = [](QObject *application) {
        CloudUtil::init(application);
        MainPage::setPageFactory(MainPage::MyWrite,
                                 [](QWidget *parent) { return new MyWriteWidget(parent); });
        MainPage::setPageFactory(MainPage::MyMessage,
                                 [](QWidget *parent) { return new MyMessageWidget(parent); });
        MainPage::setPageFactory(MainPage::PkRoom,
                                 [](QWidget *parent) { return new PkRoomWidget(parent); });
        PkInputCount::setHandler([](qint64 count) { PkRoomManager::addInputCount(count); });
        MainPage::setPageFactory(MainPage::UserRank,
                                 [](QWidget *parent) { return new UserRankWidget(parent); });
        UserMsgWidget::setProfileOpener(&UserDetailDialog::openFor);
        MyMessageWidget::setFollowPageFactory([](int kind, QWidget *parent) -> QWidget * {
            return new FollowAndFansWidget(kind, parent);
        });
        MyMessageWidget::setProfileOpener([](qint64 userId, const QPoint &pos, QWidget *window) {
            UserDetailDialog::openFor(userId, pos, window);
        });
        PkRoomWidget::setCoinCardFactory(
            [](QWidget *parent) { return new CoinCountWidget(parent); });
        MainWindow::setBookPageFactory([](const QSharedPointer<OneBook> &book, QWidget *parent) {
            auto *page = new EditPage(book, parent);
            // The parent need not be a main window; for any other parent the page is returned
            // without a key source.
            if (auto *window = qobject_cast<MainWindow *>(parent))
                page->setKeyDownSource(window->getEventFilter());
            return page;
        });
        BookListWidget::setHoldCheck(bookHeldByATab);
        UserMsgWidget::setSettingWindowFactory(
            [](QWidget *card) { return new SettingWindow(card); });
        UserMsgWidget::setSignDialogFactory([](QWidget *card) { return new SignDialog(card); });
    };
    // Called again after each log-out, so it must return a new window every time: run() deletes
    // the previous one.
    parts.createLoginWindow = [] { return new LoginWindow; };
    return AppStartup::run(argc, argv, parts);
}
