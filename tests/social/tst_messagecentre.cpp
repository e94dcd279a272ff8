// The message centre against the real local service and its notice channel:
// a chat between two sessions in one process, the frame table of the intake
// (with frames a peer could forge), pushed notices, chats that waited on the
// service, and the first start's notices.
#include "core/pathutil.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/chatmanager.h"
#include "db/dbutil.h"
#include "db/onechat.h"
#include "mainwindow/mainpage.h"
#include "net/noticewebsocketclient.h"
#include "social/chatdialoglistdelegate.h"
#include "social/chatdialoglistmodel.h"
#include "social/chatinputwidget.h"
#include "social/chatnoticetype.h"
#include "social/chatpage.h"
#include "social/mymessagewidget.h"
#include "social/servicetextdocument.h"
#include "tests/editor/screenshot.h"
#include "tests/social/socialfixture.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"
#include "widgets/svgpushbutton.h"

#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Matches on the peer's id alone; the tests reach the system dialog with peer 0. An empty pointer
// means the centre holds no such dialog, so a caller has to check before using it. The result
// shares the centre's own object, so a count read through it later shows what the centre has done
// since.
QSharedPointer<OneChat> chatWith(const MyMessageWidget &centre, qint64 peer)
{
    for (const auto &chat : centre.chatList()) {
        if (chat->toUserId() == peer)
            return chat;
    }
    return {};
}

// Adds up the lines of the owner's dialogs as the chat manager lists them, not as a centre holds
// them, so a frame filed under the wrong peer changes the sum too. The 10000 passed to getContents
// has to stay above what one dialog collects in these tests, or the sum would stop growing.
int storedLines(qint64 owner)
{
    int count = 0;
    for (const auto &chat : ChatManager::instance()->getChatList(owner))
        count += int(chat->getContents(0, 10000).size());
    return count;
}

// The document the chat list draws a line with.
QTextDocument *documentOf(ChatPage *page, int row)
{
    // The size returned by sizeHint is dropped. The call is there so that the delegate has worked
    // on this row with the view's real font and rectangle before the row's document is picked up
    // from its content.
    QStyleOptionViewItem option;
    option.font = page->listView()->font();
    option.rect = page->listView()->visualRect(page->model()->index(row));
    page->delegate()->sizeHint(option, page->model()->index(row));
    return page->model()->getChatList().at(row)->getDocument(false);
}

// The texts of the menu's visible actions while onMenu shows it for row.
QStringList menuFor(MyMessageWidget &centre, int row)
{
    // The row is made current first and the click point is then taken from the current row, so
    // both agree on which dialog the menu is for.
    QListView *view = centre.messageListView();
    view->setCurrentIndex(view->model()->index(row, 0));
    // Shared with the timer's lambda by value: the list stays alive even if the timer should fire
    // after this function has returned.
    auto shown = std::make_shared<QStringList>();
    const QPointer<QMenu> menu = centre.menu();
    // Runs inside the menu's own event loop, then ends it.
    QTimer::singleShot(0, menu, [menu, shown] {
        for (QAction *action : menu->actions()) {
            // Checking the menu's own visibility keeps a menu that did not open from passing as
            // one with entries: the list then stays empty.
            if (menu->isVisible() && action->isVisible() && !action->isSeparator())
                *shown << action->text();
        }
        menu->close();
    });
    // The timer has to be armed before this call, because onMenu does not return until the menu's
    // loop has ended. The processEvents that follows gives a timer that is still pending, because
    // no menu opened, its turn before the list is read.
    centre.onMenu(view->visualRect(view->currentIndex()).center());
    QCoreApplication::processEvents();
    return *shown;
}

// Types text into the add-friend prompt and confirms it; false when the
// prompt would not take the text (it is then cancelled). The prompt is a
// masked child of the centre's window, so it is answered from inside its own
// loop; whatever is found there, the prompt is ended, never left waiting.
bool addFriend(MyMessageWidget &centre, const QString &text)
{
    // Written by the lambda while centre.addFriend() below is still running, which is why a
    // reference to a local is enough here. It stays false unless a visible prompt enabled its
    // button for the text.
    bool taken = false;
    QTimer::singleShot(0, &centre, [&centre, text, &taken] {
        // The search also finds dialogs of the window that are hidden, hence the visibility check
        // in the loop; the first visible one is taken for the prompt.
        const QList<BaseDialog *> dialogs = centre.window()->findChildren<BaseDialog *>();
        for (BaseDialog *dialog : dialogs) {
            if (!dialog->isVisible())
                continue;
            dialog->setEditText(text);
            auto *sure = dialog->findChild<QPushButton *>(QStringLiteral("sure"));
            // The state of the confirm button is the prompt's verdict on the text. Clicking a
            // disabled button would do nothing and leave the prompt's loop running, so a refused
            // text leads to reject instead.
            taken = sure && sure->isEnabled();
            if (taken)
                sure->click();
            else
                dialog->reject();
            return;
        }
        // Reached when no dialog was visible at that moment. Rejecting the ones found keeps
        // centre.addFriend() from blocking the test run.
        for (BaseDialog *dialog : dialogs)
            dialog->reject();
    });
    centre.addFriend();
    return taken;
}

// Returns the texts in the order toastsOf lists the toasts. Tests that compare the whole list
// therefore also fail on an extra toast, not just on a missing one.
QStringList toastTexts(QWidget *parent)
{
    QStringList texts;
    for (ToastDialog *toast : ToastDialog::toastsOf(parent))
        texts << toast->text();
    return texts;
}

} // namespace

// Qt Test runs the slots in the order they are declared, on one object, with one service and one
// chat store behind them. Tests that need exact counts register a user of their own; those that
// reuse A, B or C compare with a value read beforehand, or depend on what ran earlier. Keep that
// in mind when moving a slot or adding one.
class TestMessageCentre : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void chatBetweenTwoSessions();
    void frames_data();
    void frames();
    void pushedNoticeReachesAnOpenSystemDialog();
    void waitingChatsAreDownloadedOnce();
    void firstStartStoresNoticesAsHistory();
    void liveNoticeIsStoredOnce();
    void clearingKeepsSystemAndLowPeers();
    void serviceUsersAreRealPeers();
    void clearingReportsADialogItCouldNotRemove();
    void startChatOpensOrCreates();
    void unreadListIsNotAnEmptyOne();

private:
    // Signs the user in and returns a centre whose notice channel is up, or null when the channel
    // did not come up in time; a caller has to verify the pointer first.
    std::unique_ptr<MyMessageWidget> centreFor(const TestUser &user);

    // Members are destroyed in reverse order, so the service declared first outlives a centre
    // still held by m_frameCentre.
    ServiceFixture m_service;
    TestUser m_a;
    TestUser m_b;
    TestUser m_c; // the receiver of the frame table
    // Kept from one row of the frame table to the next, so its dialogs and unread counts grow from
    // row to row. frames() therefore compares with counts taken just before each push.
    std::unique_ptr<MyMessageWidget> m_frameCentre;
};

void TestMessageCentre::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so they can rely on a
    // running service and on three registered users.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    // The ids are given out by the service; tests take them from these objects and do not assume a
    // number.
    m_a = createTestUser(m_service, QStringLiteral("a@pennora.test"), QStringLiteral("作者甲"));
    m_b = createTestUser(m_service, QStringLiteral("b@pennora.test"), QStringLiteral("作者乙"));
    m_c = createTestUser(m_service, QStringLiteral("c@pennora.test"), QStringLiteral("作者丙"));
}

void TestMessageCentre::init()
{
    // Runs before each test function and each data row, so requestCount in a test counts from that
    // test's own start.
    m_service.clearRequests();
}

void TestMessageCentre::cleanupTestCase()
{
    // Ends the kept centre while the application and the service are still running, instead of
    // leaving it to the destructor of the test object.
    m_frameCentre.reset();
}

std::unique_ptr<MyMessageWidget> TestMessageCentre::centreFor(const TestUser &user)
{
    // Signing in comes before construction, because a centre belongs to the user signed in when it
    // is built. That is how two centres can live in one process: B's centre goes on filing under B
    // after A has signed in.
    user.signIn();
    auto centre = std::make_unique<MyMessageWidget>();
    centre->resize(760, 520);
    // Without this wait a test could push a frame before the service has a channel to send it on,
    // and would then wait in vain.
    if (!waitForNoticeChannel(m_service, user.id))
        return nullptr;
    return centre;
}

// Follows one message from A's input field through the service to B's centre, chat.db, home page
// and open chat page. Building B's centre first and A's second makes A the sender, as the client
// has one signed-in user at a time.
void TestMessageCentre::chatBetweenTwoSessions()
{
    // Created before either centre, so it may also hold what they post while starting. The checks
    // below therefore look at the last entry and not at the number of entries.
    BusRecorder bus;
    auto atB = centreFor(m_b);
    QVERIFY(atB);
    // B's home page shows the red point of B's unread total.
    MainPage home;
    auto atA = centreFor(m_a); // A is now the signed-in user of the client
    QVERIFY(atA);
    atA->show();
    QVERIFY(QTest::qWaitForWindowExposed(atA.get()));

    const QSharedPointer<OneChat> toB = atA->findOrCreateChat(true, m_b.id, m_b.name);
    QVERIFY(toB);
    ChatPage *pageAtA = atA->currentChatPage();
    QVERIFY(pageAtA);
    QTRY_VERIFY(pageAtA->model());
    qint64 second = 5000;
    // The input widget reads its time from the variable second. Raising that from 5000 to 5001
    // before the next message puts the two sends in different seconds without a real wait.
    pageAtA->inputWidget()->setClock([&second] { return second; });
    // The text contains a tag on purpose: it has to reach B's list, store and page character for
    // character.
    pageAtA->inputWidget()->textEdit()->setPlainText(QStringLiteral("你好，乙 <img src=x>"));
    QTest::mouseClick(pageAtA->inputWidget()->sendButton(), Qt::LeftButton);

    // B's centre stores it in a new dialog with A, one unread, and says so.
    QVERIFY(waitFor(
        [&] { return chatWith(*atB, m_a.id) && chatWith(*atB, m_a.id)->notReadCount() == 1; }));
    // This is the object held by B's centre, so the later checks of its unread count follow what
    // the centre does to it: 1 now, 0 after the press, 1 again with the second line.
    const QSharedPointer<OneChat> fromA = chatWith(*atB, m_a.id);
    QCOMPARE(atB->chatList().first(), fromA);
    QCOMPARE(fromA->userId(), m_b.id);
    QCOMPARE(fromA->lastContent(), QStringLiteral("你好，乙 <img src=x>"));
    QCOMPARE(bus.arrived.last(), m_a.id);
    QCOMPARE(bus.unread.last(), qint64(1));
    QVERIFY(home.navigationButton(MainPage::MyMessage)->isShowRedPoint());
    // In B's chat.db: the dialog belongs to B and holds divider and line.
    QSharedPointer<OneChat> stored;
    // Reads the dialog back through the chat manager, so the count and the lines are checked as
    // stored and not just as atB holds them.
    for (const auto &chat : ChatManager::instance()->getChatList(m_b.id)) {
        if (chat->toUserId() == m_a.id)
            stored = chat;
    }
    QVERIFY(stored);
    QCOMPARE(stored->notReadCount(), qint64(1));
    const QList<QSharedPointer<ChatContent>> lines = stored->getContents(0, 10);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last()->userId(), m_a.id);
    QCOMPARE(lines.last()->type(), qint64(ChatContentType::Text));
    // Nothing came back to A's own centre.
    QCOMPARE(toB->getContents(0, 10).size(), 2);
    // A's own line does not count as unread for A. Both centres run in this process, so a line
    // handled by the wrong one would show here.
    QCOMPARE(toB->notReadCount(), qint64(0));

    // B opens the dialog by pressing its row: read, the red point goes.
    atB->show();
    // The window has to be on screen before the row's rectangle is asked for and pressed. Row 0 is
    // the dialog with A, which was checked above to be first in the list.
    QVERIFY(QTest::qWaitForWindowExposed(atB.get()));
    const QRect row =
        atB->messageListView()->visualRect(atB->messageListView()->model()->index(0, 0));
    // Press and release are sent apart because the page has to open on the press: it is fetched
    // and its model awaited before the release follows.
    QTest::mousePress(atB->messageListView()->viewport(), Qt::LeftButton, {}, row.center());
    ChatPage *pageAtB = atB->currentChatPage();
    QVERIFY(pageAtB);
    QTRY_VERIFY(pageAtB->model());
    QTest::mouseRelease(atB->messageListView()->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(fromA->notReadCount(), qint64(0));
    QCOMPARE(bus.unread.last(), qint64(0));
    QVERIFY(!home.navigationButton(MainPage::MyMessage)->isShowRedPoint());
    QCOMPARE(pageAtB->model()->getChatList().last()->content(),
             QStringLiteral("你好，乙 <img src=x>"));
    // Row 0 is the divider, so row 1 is A's text. A peer's line must not get the service's rich
    // text document, or the tag in it would be interpreted.
    QVERIFY(!qobject_cast<ServiceTextDocument *>(documentOf(pageAtB, 1)));

    // While B's page is open, the next line appears in it at once.
    m_a.signIn();
    // Moves the sender's clock on to 5001, so this message does not share a second with the first
    // one.
    ++second;
    pageAtA->inputWidget()->textEdit()->setPlainText(QStringLiteral("第二句"));
    QTest::mouseClick(pageAtA->inputWidget()->sendButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] {
        return pageAtB->model()->getChatList().last()->content() == QStringLiteral("第二句");
    }));
    // Divider, first line and second line: the new message added one row and no second divider.
    QCOMPARE(pageAtB->model()->rowCount(), 3);
    saveShot(atB.get(), QStringLiteral("message-centre"));
    // A line that appears in the open page still counts as unread; pressing the dialog's row is
    // what clears it, as the next presses show.
    QCOMPARE(fromA->notReadCount(), qint64(1));
    QCOMPARE(bus.unread.last(), qint64(1));
    // Pressing the same row again shows the same page.
    QTest::mousePress(atB->messageListView()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseRelease(atB->messageListView()->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(atB->currentChatPage(), pageAtB);
    QCOMPARE(fromA->notReadCount(), qint64(0));
}

// A frame pushed to C on the real channel, and what C's centre makes of it.
void TestMessageCentre::frames_data()
{
    // The column type is the number sent in the frame, while stored is the content type expected
    // in the store; the two differ in many rows. In rows with dialog -1 the columns unread and
    // rich are not looked at, because frames() returns before it needs them.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("from"); // "peer", "me", "service", "other"
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("dialog"); // -1: nothing stored; 0: system dialog; 1: the peer's
    QTest::addColumn<int>("stored"); // stored content type
    QTest::addColumn<int>("unread"); // added to the dialog's count
    QTest::addColumn<bool>("rich");  // drawn as the service's rich text

    const QString peer = QStringLiteral("peer"), me = QStringLiteral("me"),
                  service = QStringLiteral("service"), other = QStringLiteral("other"),
                  all = QStringLiteral("all");
    QTest::newRow("text") << int(ChatNoticeType::Chat) << peer << me << 1 << 0 << 1 << false;
    // Type 3 keeps its meaning when a peer sends it, unlike the negative types in the next rows.
    // Its content is JSON, which frames() builds for this stored type.
    QTest::newRow("invitation") << 3 << peer << me << 1 << 3 << 1 << false;
    // The negative numbers are content types the client stores for lines of its own, such as -1
    // for the divider and -2 for a system message. Coming from a peer they are stored as plain
    // text, type 0, so a peer's line cannot take on such a role in the dialog.
    QTest::newRow("system message from a peer (-2)") << -2 << peer << me << 1 << 0 << 1 << false;
    QTest::newRow("notice line from a peer (-3)") << -3 << peer << me << 1 << 0 << 1 << false;
    QTest::newRow("divider from a peer (-1)") << -1 << peer << me << 1 << 0 << 1 << false;
    // A number below 100 without a meaning of its own is not dropped: the line is kept as text,
    // type 0.
    QTest::newRow("other type below 100") << 57 << peer << me << 1 << 0 << 1 << false;
    // The sender is user 0. This goes into the system dialog as type -2 and is drawn as rich text.
    QTest::newRow("service notice")
        << int(ChatNoticeType::System) << service << me << 0 << -2 << 1 << true;
    // The name "all" has no branch in idOf and so becomes user 0: a notice addressed to 0 is
    // accepted as if it were addressed to C.
    QTest::newRow("service notice to all")
        << int(ChatNoticeType::System) << service << all << 0 << -2 << 1 << true;
    // The type alone puts the line into the system dialog as -2, but the sender decides how it is
    // drawn. The line keeps the peer's id, so its markup is shown as text and rich is false.
    QTest::newRow("100 from a peer")
        << int(ChatNoticeType::System) << peer << me << 0 << -2 << 1 << false;
    // Sender and receiver are swapped here: the line is the owner's, so it is filed under the
    // receiver, the peer, and adds nothing to the unread count.
    QTest::newRow("own text from another device")
        << int(ChatNoticeType::SelfEchoBase) << me << peer << 1 << 0 << 0 << false;
    // The distance from the base carries the content type: base + 3 is stored as 3, an invitation.
    QTest::newRow("own invitation from another device")
        << int(ChatNoticeType::SelfEchoBase) + 3 << me << peer << 1 << 3 << 0 << false;
    // This and the next two rows come from the owner, yet nothing is stored: being the sender is
    // not enough when the number does not stand for an accepted own line.
    QTest::newRow("echo 108 (system message)") << 108 << me << peer << -1 << 0 << 0 << false;
    QTest::newRow("echo 199") << 199 << me << peer << -1 << 0 << 0 << false;
    QTest::newRow("echo 101") << 101 << me << peer << -1 << 0 << 0 << false;
    // The same number as in the accepted own text, but sent by a peer. Storing it would put words
    // in the owner's mouth, so the sender has to be the signed-in user.
    QTest::newRow("echo from a peer")
        << int(ChatNoticeType::SelfEchoBase) << peer << me << -1 << 0 << 0 << false;
    // The receiver is checked for chats and, in the next row, for notices: a frame for B that
    // arrives on C's channel leaves no trace.
    QTest::newRow("chat for another user") << 0 << peer << other << -1 << 0 << 0 << false;
    QTest::newRow("notice for another user") << 100 << service << other << -1 << 0 << 0 << false;
    // From this number upward a frame is no chat at all. The channel client still reports it,
    // which is how frames() knows that it arrived before checking that nothing was stored.
    QTest::newRow("200") << int(ChatNoticeType::NotChat) << peer << me << -1 << 0 << 0 << false;
    QTest::newRow("250") << 250 << peer << me << -1 << 0 << 0 << false;
}

// Takes the counts, pushes one frame, waits until the client has received it and compares. The
// same steps serve accepted and dropped frames, and the column dialog decides where the checks
// part.
void TestMessageCentre::frames()
{
    QFETCH(int, type);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, dialog);
    QFETCH(int, stored);
    QFETCH(int, unread);
    QFETCH(bool, rich);
    // Built by whichever row runs first, so a single row can also be run on its own. Later rows
    // reuse the centre with the dialogs it has gathered.
    if (!m_frameCentre) {
        m_frameCentre = centreFor(m_c);
        QVERIFY(m_frameCentre);
        m_frameCentre->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frameCentre.get()));
    }
    MyMessageWidget &centre = *m_frameCentre;
    // Repeated for each row, since a reused centre does not pass through centreFor and its sign-in
    // again.
    m_c.signIn();
    const qint64 peerId = m_a.id;
    auto idOf = [&](const QString &who) -> qint64 {
        if (who == QLatin1String("peer"))
            return peerId;
        if (who == QLatin1String("me"))
            return m_c.id;
        if (who == QLatin1String("other"))
            return m_b.id;
        // The names "service" and "all" both end here: 0 is the service as a sender and everyone
        // as a receiver.
        return 0;
    };
    // The message holds a link and an image that point at local files, so that rendered markup can
    // be told from literal text below. The row's name is appended, which gives each row its own
    // text.
    const QString msg =
        QStringLiteral("<a href=\"file:///etc/passwd\">点我</a><img src=\"file:///etc/hosts\">%1")
            .arg(QString::fromLatin1(QTest::currentDataTag()));
    const QString content =
        stored == ChatContentType::PkInvitation
            ? QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), 42},
                                                          {QStringLiteral("pkMsg"), msg}})
                                    .toJson(QJsonDocument::Compact))
            : msg;
    const QJsonObject frame{{QStringLiteral("type"), type},
                            {QStringLiteral("fromUserId"), idOf(from)},
                            {QStringLiteral("toUserId"), idOf(to)},
                            {QStringLiteral("msg"), content},
                            {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}};

    // For dropped frames (dialog -1) the peer's dialog is looked up too, but the result is not
    // used. In the first row there may be no dialog yet, and the count then starts from 0.
    const QSharedPointer<OneChat> before = chatWith(centre, dialog == 0 ? 0 : peerId);
    const qint64 unreadBefore = before ? before->notReadCount() : 0;
    const int linesBefore = storedLines(m_c.id);
    BusRecorder bus;
    // Connected before the push, so that a frame delivered while the control call is still running
    // is not missed.
    QSignalSpy received(centre.noticeClient(), &NoticeWebSocketClient::onNoticeReceive);
    QCOMPARE(m_service
                 .control(QStringLiteral("push-frame"),
                          {{QStringLiteral("channel"), QStringLiteral("notice")},
                           {QStringLiteral("userId"), m_c.id},
                           {QStringLiteral("frame"), frame}})
                 .value(QStringLiteral("data"))
                 .toInt(),
             1);
    // Waiting for the client's signal matters most for dropped frames: without it, "nothing
    // stored" would also hold for a frame that had not arrived yet.
    QVERIFY(received.wait(10000));

    if (dialog < 0) {
        // Counts over the whole of C's dialogs, so a frame that should be dropped cannot slip into
        // a different dialog unnoticed.
        QCOMPARE(storedLines(m_c.id), linesBefore);
        QVERIFY(bus.arrived.isEmpty());
        return;
    }
    const QSharedPointer<OneChat> chat = chatWith(centre, dialog == 0 ? 0 : peerId);
    QVERIFY(chat);
    QCOMPARE(chat->userId(), m_c.id);
    QCOMPARE(chat->notReadCount(), unreadBefore + unread);
    // One frame gives one arrival, named by the dialog's peer: 0 for the system dialog, even when
    // a peer sent the line. The unread total is posted once as well, also for own lines that add
    // nothing to it.
    QCOMPARE(bus.arrived, QList<qint64>{chat->toUserId()});
    QCOMPARE(bus.unread.size(), 1);
    // getContents(0, 1) yields the newest line, which is the one just pushed.
    const QSharedPointer<ChatContent> line = chat->getContents(0, 1).last();
    QCOMPARE(line->type(), qint64(stored));
    QCOMPARE(line->userId(), idOf(from));
    QCOMPARE(line->content(), content);
    if (stored == ChatContentType::PkInvitation)
        QCOMPARE(chat->lastContent(), QStringLiteral("邀请您加入拼字房间"));

    // Drawn in the dialog's page: the service's rich text, or exactly the text.
    centre.openChat(chat);
    ChatPage *page = centre.currentChatPage();
    QVERIFY(page);
    QTRY_VERIFY(page->model());
    // The page may be left from an earlier row of the table and so have been loaded before this
    // line came in. Fetching new lines first makes the last row the one to check, and comparing
    // ids confirms it.
    page->loadNewChats();
    const int row = page->model()->rowCount() - 1;
    QCOMPARE(page->model()->getChatList().at(row)->id(), line->id());
    // For an invitation the checks end here: its content is JSON and not a text to compare with a
    // drawn document.
    if (stored == ChatContentType::PkInvitation)
        return;
    QTextDocument *document = documentOf(page, row);
    QVERIFY(document);
    QCOMPARE(bool(qobject_cast<ServiceTextDocument *>(document)), rich);
    if (rich) {
        // Rich text does not mean that the message is taken as it came: the local image path must
        // be gone from the document.
        QVERIFY(!document->toHtml().contains(QLatin1String("/etc/hosts")));
    } else {
        // The plain text of the document equals the whole message, tags included. Had the markup
        // been interpreted, the tags would be missing here.
        QCOMPARE(document->toPlainText(), content);
    }
}

void TestMessageCentre::pushedNoticeReachesAnOpenSystemDialog()
{
    auto centre = centreFor(m_b);
    QVERIFY(centre);
    centre->show();
    QVERIFY(QTest::qWaitForWindowExposed(centre.get()));
    // The system dialog is there before a notice has arrived, so it can be opened right after the
    // start.
    const QSharedPointer<OneChat> system = chatWith(*centre, 0);
    QVERIFY(system);
    centre->openChat(system);
    ChatPage *page = centre->currentChatPage();
    QTRY_VERIFY(page && page->model());
    // Both numbers are baselines: B is shared between tests, so the dialog is not assumed to be
    // empty.
    const int rows = page->model()->rowCount();
    const qint64 unread = system->notReadCount();

    m_service.control(QStringLiteral("notice"),
                      {{QStringLiteral("userId"), m_b.id},
                       {QStringLiteral("msg"), QStringLiteral("<b>今晚</b>系统维护")}});
    // Waits on the page's model, not on the store: the line has to show up in an open page without
    // a reload.
    QVERIFY(waitFor([&] { return page->model()->rowCount() == rows + 1; }));
    const QSharedPointer<ChatContent> line = page->model()->getChatList().last();
    QCOMPARE(line->type(), qint64(ChatContentType::SystemMessage));
    QCOMPARE(line->userId(), qint64(0));
    QCOMPARE(system->notReadCount(), unread + 1);
    // The list entry keeps the message with its tags, while the document of the same line reads
    // without them.
    QCOMPARE(system->lastContent(), QStringLiteral("<b>今晚</b>系统维护"));
    QTextDocument *document = documentOf(page, rows);
    QVERIFY(qobject_cast<ServiceTextDocument *>(document));
    QCOMPARE(document->toPlainText(), QStringLiteral("今晚系统维护"));
}

void TestMessageCentre::waitingChatsAreDownloadedOnce()
{
    const TestUser away =
        createTestUser(m_service, QStringLiteral("away@pennora.test"), QStringLiteral("离线者"));
    // CloudUtil::sendChat sends as the signed-in user. The receiver has no centre yet, so the
    // service has to keep these messages.
    m_a.signIn();
    for (const QString &text : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
        bool sent = false;
        // Each send is awaited before the next one starts, which fixes the order in which the
        // service receives them.
        CloudUtil::sendChat(0, away.id, text, [&sent](bool ok, const QString &) { sent = ok; });
        QVERIFY(waitFor([&] { return sent; }));
    }
    const QJsonObject room{{QStringLiteral("id"), 7}};
    bool sent = false;
    CloudUtil::sendChat(3, away.id,
                        QString::fromUtf8(QJsonDocument(room).toJson(QJsonDocument::Compact)),
                        [&sent](bool ok, const QString &) { sent = ok; });
    QVERIFY(waitFor([&] { return sent; }));

    BusRecorder bus;
    auto centre = centreFor(away);
    QVERIFY(centre);
    // The dialog is created when the download is answered, which may be after the notice channel
    // is up.
    QVERIFY(waitFor([&] { return !chatWith(*centre, m_a.id).isNull(); }));
    const QSharedPointer<OneChat> chat = chatWith(*centre, m_a.id);
    // Three texts and one invitation make 4. The divider at the head of the dialog is a stored
    // line, but not an unread one, hence five types below.
    QCOMPARE(chat->notReadCount(), qint64(4));
    QCOMPARE(chat->userId(), away.id);
    QCOMPARE(centre->chatList().first(), chat);
    QStringList types;
    for (const auto &line : chat->getContents(0, 10))
        types << QString::number(line->type());
    QCOMPARE(types, (QStringList{QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("0"),
                                 QStringLiteral("0"), QStringLiteral("3")}));
    QCOMPARE(chat->lastContent(), QStringLiteral("邀请您加入拼字房间"));
    // Downloaded messages post the new unread total but no arrival, unlike messages that come in
    // over the channel.
    QVERIFY(bus.arrived.isEmpty());
    QCOMPARE(bus.unread.last(), qint64(4));

    // Handed out once: the next login finds none waiting.
    centre.reset();
    auto again = centreFor(away);
    QVERIFY(again);
    // The log was cleared at the start of the test, so 2 means one download request for each of
    // the two logins. The short wait after it gives the reply time to be handled, as lines stored
    // a second time would appear after that.
    QVERIFY(waitFor(
        [&] { return requestCount(m_service, QStringLiteral("push/chat/getUserChats")) == 2; }));
    QTest::qWait(200);
    QCOMPARE(chatWith(*again, m_a.id)->getContents(0, 10).size(), 5);
}

void TestMessageCentre::firstStartStoresNoticesAsHistory()
{
    const TestUser fresh =
        createTestUser(m_service, QStringLiteral("fresh@pennora.test"), QStringLiteral("新人"));
    // Sent before the user has ever had a centre, so the notices can only come in through the
    // request made at the start.
    for (int i = 1; i <= 3; ++i)
        m_service.control(QStringLiteral("notice"),
                          {{QStringLiteral("userId"), fresh.id},
                           {QStringLiteral("msg"), QStringLiteral("通知%1").arg(i)}});
    // Older than the second of the first start.
    QTest::qWait(1100);
    auto centre = centreFor(fresh);
    QVERIFY(centre);
    const QSharedPointer<OneChat> system = chatWith(*centre, 0);
    QVERIFY(system);
    QVERIFY(waitFor([&] { return system->getContents(0, 50).size() >= 3; }));
    // Notices older than the first start are history: they are stored, but a new user does not
    // begin with three unread ones.
    QCOMPARE(system->notReadCount(), qint64(0));
    QCOMPARE(system->lastContent(), QStringLiteral("通知3")); // the newest comes first
    const QUrlQuery asked(lastRequest(m_service, QStringLiteral("push/notice/getUserNotice"))
                              .value(QStringLiteral("query"))
                              .toString());
    QCOMPARE(asked.queryItemValue(QStringLiteral("count")), QStringLiteral("20"));
    QCOMPARE(asked.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    // With nothing stored there is no last time to count from, so the first start skips the count
    // request and asks for the first page of 20 directly.
    QCOMPARE(requestCount(m_service, QStringLiteral("push/notice/getUserNoticeCount")), 0);

    // The next start asks how many are newer than the last stored line, and stops at 0.
    centre.reset();
    m_service.clearRequests();
    auto again = centreFor(fresh);
    QVERIFY(again);
    QVERIFY(waitFor([&] {
        return requestCount(m_service, QStringLiteral("push/notice/getUserNoticeCount")) == 1;
    }));
    // Asked from the moment the last line was stored, in seconds.
    const QUrlQuery count(lastRequest(m_service, QStringLiteral("push/notice/getUserNoticeCount"))
                              .value(QStringLiteral("query"))
                              .toString());
    // The time comes from the dialog's updatedAt, cut to seconds, and not from a time the service
    // gave the notice. Changing when updatedAt is written therefore changes what the next start
    // asks for.
    QCOMPARE(count.queryItemValue(QStringLiteral("lastTime")).toLongLong(),
             chatWith(*again, 0)->updatedAt().toSecsSinceEpoch());
    // Leaves time for a page request that should not come. The log was cleared before this login,
    // so the first start's request does not disturb the 0.
    QTest::qWait(300);
    QCOMPARE(requestCount(m_service, QStringLiteral("push/notice/getUserNotice")), 0);
    QCOMPARE(chatWith(*again, 0)->getContents(0, 50).size(), 3);
}

void TestMessageCentre::liveNoticeIsStoredOnce()
{
    const TestUser user =
        createTestUser(m_service, QStringLiteral("live@pennora.test"), QStringLiteral("在线者"));
    auto centre = centreFor(user);
    QVERIFY(centre);
    const QSharedPointer<OneChat> system = chatWith(*centre, 0);
    // The first start's request (nothing to fetch) is answered.
    QVERIFY(waitFor(
        [&] { return requestCount(m_service, QStringLiteral("push/notice/getUserNotice")) == 1; }));
    // The request is in the log before its reply has been handled. The pause lets that first start
    // finish, so the notice sent next arrives as a live one.
    QTest::qWait(200);
    m_service.control(
        QStringLiteral("notice"),
        {{QStringLiteral("userId"), user.id}, {QStringLiteral("msg"), QStringLiteral("只存一次")}});
    QVERIFY(waitFor([&] { return system->lastContent() == QStringLiteral("只存一次"); }));
    QCOMPARE(system->notReadCount(), qint64(1));

    // The next login within the same second counts that notice as newer again.
    centre.reset();
    m_service.clearRequests();
    auto again = centreFor(user);
    QVERIFY(again);
    QVERIFY(waitFor([&] {
        return requestCount(m_service, QStringLiteral("push/notice/getUserNoticeCount")) == 1;
    }));
    QTest::qWait(300);
    const QSharedPointer<OneChat> reloaded = chatWith(*again, 0);
    // The notice may be counted as newer and handed out again, but it is recognised: one line
    // stays one line, and its unread mark is neither doubled nor lost.
    QCOMPARE(reloaded->getContents(0, 50).size(), 1);
    QCOMPARE(reloaded->notReadCount(), qint64(1));
}

void TestMessageCentre::clearingKeepsSystemAndLowPeers()
{
    const TestUser owner =
        createTestUser(m_service, QStringLiteral("clear@pennora.test"), QStringLiteral("清理者"));
    auto centre = centreFor(owner);
    QVERIFY(centre);
    centre->show();
    QVERIFY(QTest::qWaitForWindowExposed(centre.get()));
    // The three peers sit on both sides of the limit: 9999 is kept, while 10000, the first
    // removable id, and 20000 go.
    for (qint64 peer : {9999, 10000, 20000})
        QVERIFY(centre->findOrCreateChat(false, peer, QStringLiteral("P%1").arg(peer)));
    centre->openChat(chatWith(*centre, 20000));
    // A QPointer turns null if the page is deleted. The check after clearing wants the page still
    // alive but hidden.
    QPointer<ChatPage> removedPage = centre->currentChatPage();
    QVERIFY(removedPage);
    centre->clearChats();
    QList<qint64> peers;
    for (const auto &chat : centre->chatList())
        peers << chat->toUserId();
    std::sort(peers.begin(), peers.end());
    QCOMPARE(peers, (QList<qint64>{0, 9999}));
    QCOMPARE(centre->messageListView()->model()->rowCount(), 2);
    QVERIFY(removedPage && !removedPage->isVisible());
    QVERIFY(!centre->chatPage(0) || centre->currentChatPage() != removedPage);
    // The list on screen and the store are checked separately: a dialog removed from just one of
    // them would come back at the next start or stay without a row.
    QList<qint64> storedPeers;
    for (const auto &chat : ChatManager::instance()->getChatList(owner.id))
        storedPeers << chat->toUserId();
    std::sort(storedPeers.begin(), storedPeers.end());
    QCOMPARE(storedPeers, (QList<qint64>{0, 9999}));
    // The system dialog and three peers made four; the title has to be recounted after two were
    // removed.
    QCOMPARE(centre->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("共 2 条聊天"));
}

void TestMessageCentre::serviceUsersAreRealPeers()
{
    // Two users as the service numbers them write to a third while it is away.
    const TestUser owner =
        createTestUser(m_service, QStringLiteral("peers@pennora.test"), QStringLiteral("收信者"));
    for (const TestUser &from : {m_a, m_b}) {
        from.signIn();
        bool sent = false;
        CloudUtil::sendChat(0, owner.id, QStringLiteral("在吗"),
                            [&sent](bool ok, const QString &) { sent = ok; });
        QVERIFY(waitFor([&] { return sent; }));
    }
    QVector<qint64> peers;
    // The opener is set for the class, not for one centre, and it writes into the local list
    // peers. The guard below takes it back on every way out of the test, including a failed check,
    // so that no later test calls into a list that is gone.
    MyMessageWidget::setProfileOpener(
        [&peers](qint64 userId, const QPoint &, QWidget *) { peers << userId; });
    const auto noOpener = qScopeGuard([] { MyMessageWidget::setProfileOpener({}); });
    auto centre = centreFor(owner);
    QVERIFY(centre);
    centre->show();
    QVERIFY(QTest::qWaitForWindowExposed(centre.get()));
    QVERIFY(waitFor([&] { return chatWith(*centre, m_a.id) && chatWith(*centre, m_b.id); }));

    // Their dialogs are users' dialogs: removable, with a profile.
    const int rowOfA = int(centre->chatList().indexOf(chatWith(*centre, m_a.id)));
    QCOMPARE(menuFor(*centre, rowOfA),
             (QStringList{QStringLiteral("从聊天列表移除"), QStringLiteral("全部已读"),
                          QStringLiteral("查看资料")}));
    const int rowOfSystem = int(centre->chatList().indexOf(chatWith(*centre, 0)));
    QCOMPARE(menuFor(*centre, rowOfSystem).size(), 1); // only read/unread

    // A user is added by the id the service gave it, typed as it is.
    QVERIFY(addFriend(*centre, QString::number(m_b.id)));
    // The typed number reaches the profile opener unchanged, and exactly once.
    QCOMPARE(peers, QVector<qint64>{m_b.id});

    // Clearing removes both dialogs, on screen and in chat.db; the system one stays.
    centre->clearChats();
    // Both peers have ids as the service gives them out, and both dialogs are removed; this would
    // fail if such ids fell under the limit for kept peers.
    QCOMPARE(centre->chatList().size(), 1);
    QCOMPARE(centre->chatList().first()->toUserId(), qint64(0));
    QCOMPARE(ChatManager::instance()->getChatList(owner.id).size(), 1);
    QCOMPARE(toastTexts(centre->messagePage()), QStringList{QStringLiteral("已清除所有聊天")});
}

void TestMessageCentre::clearingReportsADialogItCouldNotRemove()
{
    const TestUser owner =
        createTestUser(m_service, QStringLiteral("stuck@pennora.test"), QStringLiteral("清不掉"));
    auto centre = centreFor(owner);
    QVERIFY(centre);
    centre->show();
    QVERIFY(QTest::qWaitForWindowExposed(centre.get()));
    QVERIFY(centre->findOrCreateChat(false, m_a.id, m_a.name));
    const QString chatDb = PathUtil::cacheDir() + QStringLiteral("chat.db");
    // The trigger aborts deletes on ChatDialog, which makes the store refuse the removal while
    // reads go on working.
    QSqlQuery query(DBUtil::getDatabase(chatDb));
    QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON ChatDialog"
                                      " BEGIN SELECT raise(abort, 'refused'); END")));
    // Has to be registered before the call that logs. It also makes the test fail if the message
    // does not come, so the logged error is part of what is checked.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^ChatManager::deleteChat:")));
    centre->clearChats();
    // Dropped before the checks: a failed check leaves the function, and the trigger would then
    // stay in chat.db for the tests after this one.
    QVERIFY(query.exec(QStringLiteral("DROP TRIGGER refuse")));
    // The dialog stays, and the page says so instead of reporting success.
    QVERIFY(chatWith(*centre, m_a.id));
    QCOMPARE(toastTexts(centre->messagePage()), QStringList{QStringLiteral("清空聊天失败")});
}

// The chat store held locked by another program: the list says it could not be
// read, nothing is cleared or added over it, and a later read finds the old dialog.
void TestMessageCentre::unreadListIsNotAnEmptyOne()
{
    const TestUser owner =
        createTestUser(m_service, QStringLiteral("locked@pennora.test"), QStringLiteral("锁住"));
    owner.signIn();
    // Written while the file is still free, so there is a stored dialog to find again at the end.
    const auto before = ChatManager::instance()->appendChat(owner.id, m_a.id, m_a.name, 0, {});
    QVERIFY(before);
    const QString chatDb = PathUtil::cacheDir() + QStringLiteral("chat.db");
    LockedFile lock(chatDb);
    QVERIFY(lock.isLocked());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ChatManager::")));
    // Built directly and not through centreFor, since the list is read in the constructor and that
    // has to happen under the lock.
    auto centre = std::make_unique<MyMessageWidget>();
    centre->resize(760, 520);
    // Title, list size and toasts are collected under the lock and compared after its release.
    const QString title = centre->findChild<QLabel *>(QStringLiteral("titleLabel"))->text();
    const qsizetype listed = centre->chatList().size();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ChatManager::")));
    centre->clearChats();
    const QStringList toasts = toastTexts(centre->messagePage());
    lock.release();
    QCOMPARE(title, QStringLiteral("加载聊天列表失败"));
    QCOMPARE(listed, qsizetype(0));
    QVERIFY2(!toasts.contains(QStringLiteral("已清除所有聊天")), qPrintable(toasts.join('|')));
    QVERIFY(toasts.contains(QStringLiteral("加载聊天列表失败")));

    // Once the file is free, the dialog found is the stored one, not a second.
    const auto found = centre->findOrCreateChat(false, m_a.id, m_a.name);
    QVERIFY(found);
    // The same id shows that the list was read again before a dialog was created. Taking the
    // failed read for an empty list would have added a second dialog with A.
    QCOMPARE(found->id(), before->id());
    QCOMPARE(ChatManager::instance()->getChatList(owner.id).size(), 2); // with the system one
}

void TestMessageCentre::startChatOpensOrCreates()
{
    const TestUser owner =
        createTestUser(m_service, QStringLiteral("start@pennora.test"), QStringLiteral("发起者"));
    auto centre = centreFor(owner);
    QVERIFY(centre);
    centre->show();
    QVERIFY(QTest::qWaitForWindowExposed(centre.get()));
    const int before = int(centre->chatList().size());
    QJsonObject user{{QStringLiteral("id"), m_a.id}, {QStringLiteral("name"), m_a.name}};
    // The object is passed by address and the list has grown by the next line, so the event is
    // handled within the call and user does not have to live longer.
    EventBus::post(BusEvent::startChat, &user);
    QCOMPARE(centre->chatList().size(), before + 1);
    QCOMPARE(centre->chatList().first()->toUserId(), m_a.id);
    ChatPage *page = centre->currentChatPage();
    QVERIFY(page);
    QCOMPARE(centre->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("共 %1 条聊天").arg(before + 1));
    EventBus::post(BusEvent::startChat, &user);
    // The second event finds the dialog by its peer: nothing is added, and the page already open
    // is shown again instead of a new one.
    QCOMPARE(centre->chatList().size(), before + 1);
    QCOMPARE(centre->currentChatPage(), page);
}

PN_TEST_MAIN(TestMessageCentre)
#include "tst_messagecentre.moc"
