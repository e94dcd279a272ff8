// Log-out from the account page against the real local service: a window
// that refuses keeps the login; otherwise the event loop ends with the
// restart code, the service revokes the token, and once start-up has ended
// the session nothing of the old login is left: no window, no page, no
// channel, no stored login.
#include "account/loginwindow.h"
#include "account/settingwindow.h"
#include "account/usersettingpage.h"
#include "app/appstartup.h"
#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/onebook.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mywritewidget.h"
#include "mainwindow/usermsgwidget.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/noticewebsocketclient.h"
#include "net/pkwebsocketclient.h"
#include "tests/account/accountfixture.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "widgets/initwidget.h"
#include "widgets/svgtoolbutton.h"

#include <QPixmap>
#include <QPushButton>
#include <QtTest>

using namespace AccountTest;

namespace {
// Stand-ins for the message centre and the competition page, which own the
// two channels for the whole login (their own pages are not built yet).
class ChannelPage : public InitWidget
{
public:
    ChannelPage(QWidget *parent, bool notice)
        : InitWidget(parent)
    {
        if (notice)
            m_notice = new NoticeWebSocketClient(this);
        else
            m_pk = new PkWebSocketClient();
        s_alive.append(this);
    }
    ~ChannelPage() override
    {
        // The competition client belongs to the global room state, which
        // lets go of it when the room panel goes.
        delete m_pk.data();
        s_alive.removeAll(this);
    }
    static QList<ChannelPage *> s_alive;

private:
    QPointer<NoticeWebSocketClient> m_notice;
    QPointer<PkWebSocketClient> m_pk;
};
QList<ChannelPage *> ChannelPage::s_alive;
} // namespace

class TestLogout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusingWindowKeepsTheLogin();
    void logoutEndsEverythingOfTheLogin();
    void shelfQuestionIsAnsweredWhereItShows_data();
    void shelfQuestionIsAnsweredWhereItShows();

private:
    void signIn();
    void openMainWindow();
    UserSettingPage *openSettings();
    int openChannels(const QString &channel);
    int requestsTo(const QString &path);

    ServiceFixture m_service;
    qint64 m_userId = 0;
    QString m_token;
    QPointer<MainWindow> m_main;
};

void TestLogout::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    MainPage::setPageFactory(MainPage::MyMessage,
                             [](QWidget *parent) { return new ChannelPage(parent, true); });
    MainPage::setPageFactory(MainPage::PkRoom,
                             [](QWidget *parent) { return new ChannelPage(parent, false); });
    UserMsgWidget::setSettingWindowFactory([](QWidget *card) { return new SettingWindow(card); });
}

void TestLogout::init()
{
    m_service.clearRequests();
    signIn();
}

void TestLogout::cleanup()
{
    Utils::setExiting();
    AppStartup::endSession();
    Utils::resetExiting();
}

void TestLogout::signIn()
{
    static int users = 0;
    QJsonObject user = m_service.createUser(
        {{QStringLiteral("email"), QStringLiteral("leaver%1@pennora.test").arg(++users)},
         {QStringLiteral("name"), QStringLiteral("作者")},
         {QStringLiteral("login"), true}});
    m_token = user.take(QStringLiteral("token")).toString();
    m_userId = user.value(QStringLiteral("id")).toInteger();
    CloudUtil::saveLogin(m_token, user);
}

void TestLogout::openMainWindow()
{
    m_main = new MainWindow;
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    QCOMPARE(ChannelPage::s_alive.size(), 2);
}

UserSettingPage *TestLogout::openSettings()
{
    auto *card = m_main->findChild<UserMsgWidget *>();
    card->findChild<SvgToolButton *>(QStringLiteral("settingButton"))->click();
    auto *window = visibleWidget<SettingWindow>();
    if (!window || window->parentWidget() != card)
        return nullptr;
    return qobject_cast<UserSettingPage *>(window->page(SettingPageIndex::User));
}

int TestLogout::openChannels(const QString &channel)
{
    const QJsonArray open = m_service.control(QStringLiteral("channels"))
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(channel)
                                .toObject()
                                .value(QStringLiteral("connections"))
                                .toArray();
    int count = 0;
    for (const QJsonValue &entry : open)
        count += entry.toObject().value(QStringLiteral("userId")).toInteger() == m_userId;
    return count;
}

int TestLogout::requestsTo(const QString &path)
{
    int count = 0;
    const QJsonArray log = m_service.requests();
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}

void TestLogout::refusingWindowKeepsTheLogin()
{
    openMainWindow();
    UserSettingPage *page = openSettings();
    QVERIFY(page);
    // A window that is busy (the competition room's question answered with
    // Cancel, an upload in progress) says no.
    QWidget busy;
    busy.show();
    int asked = 0;
    Utils::registerCloseCheck(&busy, [&asked] {
        ++asked;
        return false;
    });
    page->findChild<QPushButton *>(QStringLiteral("logoutButton"))->click();
    Utils::unregisterCloseCheck(&busy);
    QCOMPARE(asked, 1);
    QCOMPARE(toastTexts(page), QStringList{QStringLiteral("有任务正在进行中，请等待完成")});
    QVERIFY(!Utils::isExiting());
    QCOMPARE(CloudUtil::getToken(), m_token);
    QCOMPARE(CloudUtil::getUserId(), m_userId);
    QTest::qWait(200);
    QCOMPARE(requestsTo(QStringLiteral("acl/login/out")), 0);
    QVERIFY(m_main && m_main->isVisible());
}

void TestLogout::logoutEndsEverythingOfTheLogin()
{
    openMainWindow();
    QVERIFY(waitFor([&] { return openChannels(QStringLiteral("notice")) == 1; }));
    QVERIFY(waitFor([&] { return openChannels(QStringLiteral("pk")) == 1; }));
    QPointer<UserSettingPage> page = openSettings();
    QVERIFY(page);
    QPointer<QWidget> settings = page->window();

    QTimer::singleShot(0, page, [page] {
        page->findChild<QPushButton *>(QStringLiteral("logoutButton"))->click();
    });
    const int code = QApplication::exec();
    QCOMPARE(code, UserSettingPage::LogoutExitCode);
    QCOMPARE(code, AppStartup::RestartCode);
    // The stored login is empty before the next session starts.
    QVERIFY(CloudUtil::getToken().isEmpty());
    QCOMPARE(CloudUtil::getUserId(), 0);
    QVERIFY(CloudUtil::getUserMsg().isEmpty());

    // What start-up does when the loop returns the restart code.
    AppStartup::endSession();
    QVERIFY(!m_main);
    QVERIFY(!settings);
    QVERIFY(!page);
    QVERIFY(ChannelPage::s_alive.isEmpty());
    auto *login = new LoginWindow;
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    QWidgetList visible;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            visible << widget;
    }
    QCOMPARE(visible, QWidgetList{login});

    // The request went out with the old token while the new session runs:
    // the service ended that session and both channels with it.
    QVERIFY(waitFor([&] { return requestsTo(QStringLiteral("acl/login/out")) == 1; }));
    QString sentToken;
    QVERIFY(hasHeader(lastRequest(m_service, QStringLiteral("acl/login/out")),
                      QStringLiteral("token"), &sentToken));
    QCOMPARE(sentToken, ServiceFixture::label(m_token));
    QVERIFY(waitFor([&] {
        return openChannels(QStringLiteral("notice")) == 0 &&
               openChannels(QStringLiteral("pk")) == 0;
    }));
    // Nothing of the old login tries again (clients retry 2000 ms after a drop).
    const QJsonObject before =
        m_service.control(QStringLiteral("channels")).value(u"data").toObject();
    QTest::qWait(2600);
    const QJsonObject after =
        m_service.control(QStringLiteral("channels")).value(u"data").toObject();
    for (const QString &channel : {QStringLiteral("notice"), QStringLiteral("pk")}) {
        QCOMPARE(after.value(channel).toObject().value(u"refused"),
                 before.value(channel).toObject().value(u"refused"));
        QCOMPARE(after.value(channel).toObject().value(u"accepted"),
                 before.value(channel).toObject().value(u"accepted"));
    }
    // The old token is dead at the service.
    CloudUtil::saveLogin(m_token, {{QStringLiteral("id"), m_userId}});
    bool answered = false, ok = true;
    CloudUtil::loginToken([&](bool success, const QString &) {
        answered = true;
        ok = success;
    });
    QVERIFY(waitFor([&] { return answered; }));
    QVERIFY(!ok);
    CloudUtil::saveLogin(QString(), QJsonObject());
}

void TestLogout::shelfQuestionIsAnsweredWhereItShows_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("取消 keeps the login") << false;
    QTest::newRow("确定 logs out") << true;
}

// A book whose upload failed makes the shelf ask before the log-out goes on. The question
// must take a real click (one the window system delivers, so a window blocked by a modal
// one never gets it): 取消 keeps everything, 确定 logs out.
void TestLogout::shelfQuestionIsAnsweredWhereItShows()
{
    QFETCH(bool, accept);
    SettingUtil::setCloseAutoCloud(false);
    QSharedPointer<OneBook> made =
        BookManager::creteOneBook(QStringLiteral("未解决之书"), m_userId, QPixmap(), QString(),
                                  false, 0, QString(), QString(), QString());
    QVERIFY(made);
    const QString path = made->getFile().fileName();
    MainPage::setPageFactory(MainPage::MyWrite,
                             [](QWidget *parent) { return new MyWriteWidget(parent); });
    const auto placeholder =
        qScopeGuard([] { MainPage::setPageFactory(MainPage::MyWrite, nullptr); });
    openMainWindow();
    auto *shelf = m_main->findChild<BookListWidget *>();
    QVERIFY(shelf);
    QSharedPointer<OneBook> book;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &listed : shelf->booksSnapshot()) {
                if (listed->getFile().fileName() == path &&
                    !listed->getSyncState().snapshot().running)
                    book = listed;
            }
            return !book.isNull();
        }(),
        20000);
    // A conflict left for later: the upload of this book failed.
    CloudManager::setSyncProgress(book, false, 0, QStringLiteral("上传云端"),
                                  QStringLiteral("存在冲突未解决"));
    QPointer<UserSettingPage> page = openSettings();
    QVERIFY(page);
    QPointer<QWidget> settings = page->window();

    QString asked;
    bool reachable = false;
    bool answered = false;
    QPointer<BaseDialog> question;
    // A click the window system did not deliver leaves the question open: it is closed
    // then, so that the log-out comes back and the test can say so.
    QTimer unanswered;
    unanswered.setSingleShot(true);
    unanswered.setInterval(3000);
    connect(&unanswered, &QTimer::timeout, this, [&] {
        if (question && question->isVisible()) {
            answered = false;
            question->reject();
        }
    });
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = visibleWidget<BaseDialog>();
        if (!dialog || dialog == question)
            return;
        poll.stop();
        question = dialog;
        asked = dialog->findChild<QLabel *>(QStringLiteral("content"))->text();
        QWidget *modal = QApplication::activeModalWidget();
        reachable = !modal || modal == dialog->window();
        QPushButton *button = dialog->findChild<QPushButton *>(accept ? QStringLiteral("sure")
                                                                      : QStringLiteral("cancel"));
        QWindow *window = button->window()->windowHandle();
        QVERIFY(window);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          window->mapFromGlobal(button->mapToGlobal(button->rect().center())));
        answered = true;
        unanswered.start();
    });
    poll.start();
    QTimer::singleShot(0, page, [page] {
        page->findChild<QPushButton *>(QStringLiteral("logoutButton"))->click();
        if (!Utils::isExiting())
            QCoreApplication::exit(1);
    });
    const int code = QApplication::exec();
    poll.stop();
    QCOMPARE(asked, QStringLiteral("上传云端出现错误，您是否确定继续退出程序？"));
    QVERIFY2(reachable, "the question shows behind a modal window");
    QVERIFY2(answered && (!question || !question->isVisible()),
             "the click on the question's button did not reach it");
    if (accept) {
        QCOMPARE(code, UserSettingPage::LogoutExitCode);
        QVERIFY(CloudUtil::getToken().isEmpty());
        return;
    }
    QCOMPARE(code, 1);
    QVERIFY(!Utils::isExiting());
    QCOMPARE(CloudUtil::getToken(), m_token);
    QCOMPARE(CloudUtil::getUserId(), m_userId);
    QVERIFY(page && settings && settings->isVisible());
    QCOMPARE(toastTexts(page), QStringList{QStringLiteral("有任务正在进行中，请等待完成")});
    QCOMPARE(book->getSyncState().snapshot().message, QStringLiteral("存在冲突未解决"));
    QVERIFY(m_main && m_main->isVisible());
    QTest::qWait(200);
    QCOMPARE(requestsTo(QStringLiteral("acl/login/out")), 0);
}

PN_TEST_MAIN(TestLogout)
#include "tst_logout.moc"
