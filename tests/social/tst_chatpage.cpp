// The chat page against the real local service: a sent line is stored and
// shown before the request leaves, a refused send adds "发送失败，…" (also
// when the page is gone), paging back through stored lines, lines stored by
// the intake shown once, the peer's name, and join requests from invitations.
#include "core/pathutil.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/chatmanager.h"
#include "db/dbutil.h"
#include "db/onechat.h"
#include "social/chatdialoglistmodel.h"
#include "social/chatinputwidget.h"
#include "social/chatpage.h"
#include "tests/social/socialfixture.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {
// Keeps the order of the list it is given, so comparing two results checks identity and order
// together. Two lines with the same text still differ here.
QList<qint64> idsOf(const QList<QSharedPointer<ChatContent>> &lines)
{
    QList<qint64> ids;
    for (const auto &line : lines)
        ids << line->id().toLongLong();
    return ids;
}

// Builds the body of a reply that refuses a request. The tests send it with HTTP status 200, so
// the refusal is visible only in the body's success flag and message, not in the transport.
QByteArray refusal(const QString &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), false},
                                     {QStringLiteral("code"), 400},
                                     {QStringLiteral("message"), message}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

// The service, the signed-in account and the counters live for the whole run, and chat.db is not
// emptied between tests. Isolation therefore rests on each dialog having a peer of its own, and
// request counts rest on init clearing the recorded requests.
class TestChatPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void sentLineIsStoredAndShownBeforeTheReply();
    void unstoredLineStaysInTheBox();
    void refusedSendAddsANoticeLine();
    void refusalAfterThePageIsGoneIsStillStored();
    void pagingBack_data();
    void pagingBack();
    void newLinesAppearOnce();
    void lockedStoreIsNotTheEnd();
    void peerNameComesFromTheService();
    void peerInfoFailureShowsAToast();
    void systemDialogIsReadOnly();
    void joinButtonAsksToJoinTheRoom();

private:
    // One dialog per peer in the store: every test talks to a peer of its own.
    QSharedPointer<OneChat> newChat(qint64 peer, const QString &name);
    // The counter is raised before it is added, so the first call gives 900001 and the second
    // 900002. No account is created for such an id; a test that needs the service to know the peer
    // creates a user instead.
    qint64 freshPeer() { return 900000 + ++m_peers; }
    // Shows a page for the chat and waits until its list exists.
    std::unique_ptr<ChatPage> showPage(const QSharedPointer<OneChat> &chat);
    void typeAndSend(ChatPage &page, const QString &text);

    ServiceFixture m_service;
    // The account signed in before every test, and the owner of every dialog newChat makes.
    TestUser m_me;
    // A peer with a real account, for the test that lets a send reach the service unaltered.
    TestUser m_peer;
    // The time that every shown page's input widget reads instead of the real clock. It only moves
    // forward, one step per typeAndSend, and is not reset between tests.
    qint64 m_clock = 1000;
    int m_peers = 0;
};

// The service has to be up before accounts can be created on it. A failed check here makes Qt Test
// skip all test functions, so they can rely on both users.
void TestChatPage::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    m_me = createTestUser(m_service, QStringLiteral("me@pennora.test"), QStringLiteral("写手甲"));
    m_peer =
        createTestUser(m_service, QStringLiteral("peer@pennora.test"), QStringLiteral("写手乙"));
}

void TestChatPage::cleanupTestCase()
{
    // A request the service stalled is still in flight: it ends here, not with the program.
    QVERIFY(endRepliesInFlight(m_service));
}

// Signing in again gives each test the same account whatever the last one did. Clearing the
// recorded requests lets a test compare requestCount with exact numbers such as 0, 1 or 2.
void TestChatPage::init()
{
    m_me.signIn();
    m_service.clearRequests();
}

// A test's page is a local variable and is already destroyed when this runs, so the loop deals
// with toasts on whatever top-level widgets are left.
void TestChatPage::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        ToastDialog::removeToast(widget, nullptr);
}

// May return null, after a warning in the log. showPage passes a null chat on as a null page, so
// the QVERIFY on the page is what ends the test.
QSharedPointer<OneChat> TestChatPage::newChat(qint64 peer, const QString &name)
{
    // A dialog of its own per test: other tests' lines never page in.
    const QSharedPointer<OneChat> chat =
        ChatManager::instance()->appendChat(m_me.id, peer, name, 0, QString());
    if (!chat)
        qWarning("the chat store refused a dialog");
    return chat;
}

// Returns null for a null chat, a window that is never exposed or a page without a model, and each
// caller must check for that. QVERIFY cannot be used here because on failure it returns without a
// value. The fixed size matters to tests that scroll or click at computed points.
std::unique_ptr<ChatPage> TestChatPage::showPage(const QSharedPointer<OneChat> &chat)
{
    if (!chat)
        return nullptr;
    auto page = std::make_unique<ChatPage>(chat);
    page->resize(480, 520);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get()) || !page->model())
        return nullptr;
    // The lambda captures this and reads m_clock at every call, so a later change of the field
    // reaches a page that is already open.
    page->inputWidget()->setClock([this] { return m_clock; });
    return page;
}

// Goes through the real send button, so a test covers the whole path from the text box. The clock
// moves first, for example from 1000 to 1001, which lets two sends in a row count as separate
// attempts without real waiting. Text already in the box is replaced.
void TestChatPage::typeAndSend(ChatPage &page, const QString &text)
{
    ++m_clock; // one attempt per second
    page.inputWidget()->textEdit()->setPlainText(text);
    QTest::mouseClick(page.inputWidget()->sendButton(), Qt::LeftButton);
}

// The first send request is stalled, so whatever the page shows right after the click cannot be
// the result of a reply. The stall covers one request only, which lets the second line go through
// normally.
void TestChatPage::sentLineIsStoredAndShownBeforeTheReply()
{
    const QSharedPointer<OneChat> chat = newChat(m_peer.id, m_peer.name);
    auto page = showPage(chat);
    QVERIFY(page);
    // Attached after the page is shown, so it records only rows added by the sends. Its arguments
    // are parent, first row and last row, hence at(1) and at(2) below.
    QSignalSpy inserted(page->model(), &QAbstractItemModel::rowsInserted);
    m_service.control(QStringLiteral("stall-once"),
                      {{QStringLiteral("path"), QStringLiteral("push/chat/sendChat")}});

    typeAndSend(*page, QStringLiteral("第一句 <b>"));
    // Shown and stored at once: divider and line, announced at 0 and 1.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 1);
    const QList<QSharedPointer<ChatContent>> &rows = page->model()->getChatList();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->type(), qint64(ChatContentType::TimeDivider));
    QCOMPARE(rows.at(1)->content(), QStringLiteral("第一句 <b>"));
    // The divider is a stored row too, so the store and the model must agree on both rows and on
    // their order, oldest first.
    QCOMPARE(idsOf(chat->getContents(0, 10)), idsOf(rows));
    QCOMPARE(page->inputWidget()->textEdit()->toPlainText(), QString());
    // Everything above was checked without waiting; only now does the test wait for the request to
    // reach the service.
    QVERIFY(waitFor(
        [&] { return requestCount(m_service, QStringLiteral("push/chat/sendChat")) == 1; }));

    // A second line within three minutes: one row at the old count, sent for real.
    typeAndSend(*page, QStringLiteral("第二句"));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 2);
    QCOMPARE(inserted.last().at(2).toInt(), 2);
    QVERIFY(waitFor(
        [&] { return requestCount(m_service, QStringLiteral("push/chat/sendChat")) == 2; }));
    const QJsonObject sent = lastRequest(m_service, QStringLiteral("push/chat/sendChat"));
    QVERIFY2(QJsonDocument(sent).toJson().contains("toUserId"), QJsonDocument(sent).toJson());
    // Leaves time for a reply to add a notice line by mistake. The count must stay at three: one
    // divider and two messages.
    QTest::qWait(200);
    QCOMPARE(page->model()->getChatList().size(), 3);
    QCOMPARE(chat->lastContent(), QStringLiteral("第二句"));
}

// Makes storing fail by renaming the table that holds the lines, then checks that the send stopped
// there: no row, no request, one toast, and the text still in the box.
void TestChatPage::unstoredLineStaysInTheBox()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    auto page = showPage(chat);
    QVERIFY(page);
    // The lines' table is away: nothing can be stored.
    QSqlQuery sql(DBUtil::getDatabase(PathUtil::cacheDir() + QStringLiteral("chat.db")));
    QVERIFY2(sql.exec(QStringLiteral("ALTER TABLE ChatContent RENAME TO ChatContentAway")),
             qPrintable(sql.lastError().text()));
    typeAndSend(*page, QStringLiteral("没存下的话"));
    // The table is put back before any result is checked. A failed check leaves the function at
    // once, and the table would then stay away for the tests that follow.
    QVERIFY2(sql.exec(QStringLiteral("ALTER TABLE ChatContentAway RENAME TO ChatContent")),
             qPrintable(sql.lastError().text()));
    // Neither shown nor sent, and not lost: the text stays for another try.
    QCOMPARE(page->model()->rowCount(), 0);
    QCOMPARE(page->inputWidget()->textEdit()->toPlainText(), QStringLiteral("没存下的话"));
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(page->inputWidget());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first()->text(), QStringLiteral("发送失败，消息未能保存"));
    // A request that was sent by mistake needs a moment to arrive, so a count of zero taken at
    // once would prove little.
    QTest::qWait(200);
    QCOMPARE(requestCount(m_service, QStringLiteral("push/chat/sendChat")), 0);
    QVERIFY(chat->getContents(0, 10).isEmpty());
}

// The reply has to be arranged before the click, since it answers the next request on that path.
// The page then holds three rows: the divider, the message and the notice built from the service's
// own text.
void TestChatPage::refusedSendAddsANoticeLine()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    auto page = showPage(chat);
    QVERIFY(page);
    m_service.control(
        QStringLiteral("reply-once"),
        {{QStringLiteral("path"), QStringLiteral("push/chat/sendChat")},
         {QStringLiteral("status"), 200},
         {QStringLiteral("body"), QString::fromUtf8(refusal(QStringLiteral("对方已拒收")))}});
    typeAndSend(*page, QStringLiteral("在吗"));
    QVERIFY(waitFor([&] { return page->model()->getChatList().size() == 3; }));
    const QSharedPointer<ChatContent> notice = page->model()->getChatList().last();
    QCOMPARE(notice->type(), qint64(ChatContentType::NoticeLine));
    QCOMPARE(notice->content(), QStringLiteral("发送失败，对方已拒收"));
    // The message stays; the notice is stored and previews the dialog.
    QCOMPARE(page->model()->getChatList().at(1)->content(), QStringLiteral("在吗"));
    QCOMPARE(chat->lastContent(), QStringLiteral("发送失败，对方已拒收"));

    // Built again, the page reads both from chat.db.
    page.reset();
    // The new page gets the same chat, but a new model, so these rows come from what was stored.
    // The divider is the first of the three entries.
    auto again = showPage(chat);
    QVERIFY(again);
    QStringList contents;
    for (const auto &line : again->model()->getChatList())
        contents << line->content();
    QCOMPARE(contents, (QStringList{QString(), QStringLiteral("在吗"),
                                    QStringLiteral("发送失败，对方已拒收")}));
}

// The reply is held back 300 ms so that the page is destroyed while the request is still open.
// With no model left to look at, the result is read from the store, where the notice must be the
// third and newest row.
void TestChatPage::refusalAfterThePageIsGoneIsStillStored()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    auto page = showPage(chat);
    QVERIFY(page);
    m_service.control(
        QStringLiteral("reply-once"),
        {{QStringLiteral("path"), QStringLiteral("push/chat/sendChat")},
         {QStringLiteral("status"), 200},
         {QStringLiteral("delayMs"), 300},
         {QStringLiteral("body"), QString::fromUtf8(refusal(QStringLiteral("稍后再试")))}});
    typeAndSend(*page, QStringLiteral("走了"));
    page.reset();
    QVERIFY(waitFor([&] { return chat->getContents(0, 10).size() == 3; }));
    QCOMPARE(chat->getContents(0, 10).last()->content(), QStringLiteral("发送失败，稍后再试"));
}

// Entry 0 of both lists describes the page as first shown, and each later entry one trip to the
// top. The first show does not set the flag, even when it holds everything; only a trip that
// brings fewer than 30 rows does.
void TestChatPage::pagingBack_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("counts"); // rows after the first show and each trip to the top
    QTest::addColumn<QList<bool>>("allLoaded");
    // The first show already has all 20 rows, and the one trip adds none, which is how the page
    // learns that it has reached the start.
    QTest::newRow("all on the first page") << 20 << QList<int>{20, 20} << QList<bool>{false, true};
    // The first trip adds a full 30 rows, which does not reveal that they are the last, so a
    // second, empty trip is needed to set the flag.
    QTest::newRow("exactly 30 older")
        << 60 << QList<int>{30, 60, 60} << QList<bool>{false, false, true};
    // The second trip finds a single row, 61 - 60, and a short batch is enough to set the flag
    // without another trip.
    QTest::newRow("31 older") << 61 << QList<int>{30, 60, 61} << QList<bool>{false, false, true};
    QTest::newRow("100 lines") << 100 << QList<int>{30, 60, 90, 100, 100}
                               << QList<bool>{false, false, false, true, true};
}

void TestChatPage::pagingBack()
{
    const qint64 peer = freshPeer();
    QFETCH(int, stored);
    QFETCH(QList<int>, counts);
    QFETCH(QList<bool>, allLoaded);
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    // The first line brings a divider: stored - 1 lines make `stored` rows.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-stored);
    for (int i = 0; i < stored - 1; ++i)
        QVERIFY(!chat->insertContent(i % 2 ? m_me.id : peer, QStringLiteral("第%1行").arg(i),
                                     ChatContentType::Text, start.addSecs(i))
                     .isEmpty());
    // The limit of 1000 is above every data row's count, so this is the full stored list, divider
    // included, and the reference for the comparison at the end.
    const QList<qint64> all = idsOf(chat->getContents(0, 1000));
    QCOMPARE(all.size(), stored);

    auto page = showPage(chat);
    QVERIFY(page);
    QScrollBar *bar = page->listView()->verticalScrollBar();
    for (int step = 0; step < counts.size(); ++step) {
        if (step > 0) {
            const QModelIndex firstBefore = page->model()->index(0);
            const int before = page->model()->rowCount();
            // A scroll bar reports a change only when its value really changes. When it already
            // stands at 0, as with a list too short to scroll, setting it would do nothing, so the
            // load is called directly.
            if (bar->value() != 0)
                bar->setValue(0);
            else
                page->loadMoreChats(0);
            const int added = page->model()->rowCount() - before;
            // The row that was first stays at the top of the view.
            if (added > 0 && bar->maximum() > 0)
                QCOMPARE(page->listView()->indexAt(QPoint(5, 1)).row(), added);
            Q_UNUSED(firstBefore)
        }
        QCOMPARE(page->model()->rowCount(), counts.at(step));
        QCOMPARE(page->isAllLoaded(), allLoaded.at(step));
    }
    // Every stored row once, in order.
    QCOMPARE(idsOf(page->model()->getChatList()), all.mid(all.size() - counts.last()));
}

// Stored lines another program holds locked: paging back says it failed and
// asks again on the next scroll, never taking the failure for the first line.
void TestChatPage::lockedStoreIsNotTheEnd()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    const QDateTime start = QDateTime::currentDateTime().addSecs(-100);
    // With the divider the store holds PageSize + 6 rows: one full page for the first show and six
    // older rows for the load that is retried.
    for (int i = 0; i < ChatPage::PageSize + 5; ++i)
        QVERIFY(!chat->insertContent(peer, QStringLiteral("第%1行").arg(i), ChatContentType::Text,
                                     start.addSecs(i))
                     .isEmpty());
    auto page = showPage(chat);
    QVERIFY(page);
    QCOMPARE(page->model()->rowCount(), ChatPage::PageSize);

    const QString path = PathUtil::cacheDir() + QStringLiteral("chat.db");
    // Taken only after the first page is shown, so the lock meets just the one load below. The
    // flag and the row count are copied while it is held and checked after its release.
    LockedFile lock(path);
    QVERIFY(lock.isLocked());
    page->loadMoreChats(0);
    const bool allLoaded = page->isAllLoaded();
    const int rows = page->model()->rowCount();
    lock.release();
    QVERIFY(!allLoaded);
    QCOMPARE(rows, ChatPage::PageSize);
    QStringList toasts;
    // Looks for the message among all toasts instead of expecting exactly one, because the page
    // can show others, for example when the lookup of the peer fails.
    for (ToastDialog *toast : ToastDialog::toastsOf(page.get()))
        toasts << toast->text();
    QVERIFY2(toasts.contains(QStringLiteral("加载聊天记录失败")), qPrintable(toasts.join('|')));

    // The same call now succeeds. It brings six rows, fewer than a page, so this time the flag is
    // rightly set.
    page->loadMoreChats(0);
    QCOMPARE(page->model()->rowCount(), ChatPage::PageSize + 6); // with the first divider
    QVERIFY(page->isAllLoaded());
}

// The event carries no line, only the peer whose dialog changed; the page finds the new lines in
// the store itself. Row counts are checked straight after each post, so the page has to react
// before post returns.
void TestChatPage::newLinesAppearOnce()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    chat->insertContent(peer, QStringLiteral("旧的"), ChatContentType::Text, QDateTime());
    auto page = showPage(chat);
    QVERIFY(page);
    QCOMPARE(page->model()->rowCount(), 2);

    // The intake stores a line and reports the peer, twice.
    chat->insertContent(peer, QStringLiteral("新的"), ChatContentType::Text, QDateTime());
    // The peer's id itself is packed into the pointer argument. There is no object behind it, so a
    // receiver must cast it back and never dereference it.
    EventBus::post(BusEvent::chatMessageArrived, reinterpret_cast<void *>(qintptr(peer)));
    EventBus::post(BusEvent::chatMessageArrived, reinterpret_cast<void *>(qintptr(peer)));
    QCOMPARE(page->model()->rowCount(), 3);
    // Another peer's report changes nothing.
    chat->insertContent(peer, QStringLiteral("再来"), ChatContentType::Text, QDateTime());
    // The line is in the store but was reported for someone else, so the page stays at three rows.
    // The next report for the right peer picks it up and makes four.
    EventBus::post(BusEvent::chatMessageArrived, reinterpret_cast<void *>(qintptr(peer + 99)));
    QCOMPARE(page->model()->rowCount(), 3);

    // A line stored in the same millisecond as the last one shown is not lost.
    const QSharedPointer<ChatContent> last = chat->getContents(0, 1).last();
    EventBus::post(BusEvent::chatMessageArrived, reinterpret_cast<void *>(qintptr(peer)));
    QCOMPARE(page->model()->rowCount(), 4);
    const QString path = PathUtil::cacheDir() + QStringLiteral("chat.db");
    // Written with plain SQL to choose the timestamp exactly. The new row gets the same updatedAt
    // as the last row shown, so a page that asked only for later times would miss it.
    QSqlQuery insert(DBUtil::getDatabase(path));
    insert.prepare(QStringLiteral("INSERT INTO ChatContent(dialogId, userId, type, content, "
                                  "updatedAt, createdAt) VALUES(?, ?, 0, ?, ?, ?)"));
    // The format must keep the milliseconds; without them the new row would no longer tie with the
    // shown one.
    const QString stamp =
        page->model()->getChatList().last()->updatedAt().toString(Qt::ISODateWithMs);
    insert.addBindValue(chat->id());
    insert.addBindValue(peer);
    insert.addBindValue(QStringLiteral("同一毫秒"));
    insert.addBindValue(stamp);
    insert.addBindValue(stamp);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    EventBus::post(BusEvent::chatMessageArrived, reinterpret_cast<void *>(qintptr(peer)));
    QCOMPARE(page->model()->rowCount(), 5);
    QCOMPARE(page->model()->getChatList().last()->content(), QStringLiteral("同一毫秒"));
    Q_UNUSED(last)
}

// The dialog starts with a different name than the account has, so the title can only match after
// the service has answered. The new name must then be in three places: the label, the open chat
// object and the dialog list.
void TestChatPage::peerNameComesFromTheService()
{
    const TestUser named =
        createTestUser(m_service, QStringLiteral("named@pennora.test"), QStringLiteral("写手丙"));
    const QSharedPointer<OneChat> chat = newChat(named.id, QStringLiteral("旧名字"));
    auto page = showPage(chat);
    QVERIFY(page);
    QCOMPARE(page->titleLabel()->textFormat(), Qt::PlainText);
    QVERIFY(waitFor([&] { return page->titleLabel()->text() == named.name; }));
    QCOMPARE(chat->toUserName(), named.name);
    // Stored as well.
    bool found = false;
    for (const auto &stored : ChatManager::instance()->getChatList(m_me.id))
        found = found || (stored->id() == chat->id() && stored->toUserName() == named.name);
    QVERIFY(found);
}

void TestChatPage::peerInfoFailureShowsAToast()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("留着的名字"));
    // Arranged before the page is shown, because opening the page is what starts the lookup.
    m_service.control(
        QStringLiteral("reply-once"),
        {{QStringLiteral("path"), QStringLiteral("user/action/userInfo")},
         {QStringLiteral("status"), 200},
         {QStringLiteral("body"), QString::fromUtf8(refusal(QStringLiteral("<i>查询失败</i>")))}});
    auto page = showPage(chat);
    QVERIFY(page);
    QVERIFY(waitFor([&] { return !ToastDialog::toastsOf(page.get()).isEmpty(); }));
    ToastDialog *toast = ToastDialog::toastsOf(page.get()).first();
    QCOMPARE(toast->text(), QStringLiteral("获取用户信息失败, <i>查询失败</i>"));
    // The service's message contains markup on purpose. A label left to detect the format itself
    // would render it as italics; plain text shows the tags as they were sent.
    QCOMPARE(toast->textFormat(), Qt::PlainText);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("留着的名字"));
}

// The system dialog is the one whose peer id is 0. The test does not create it but expects it in
// the user's dialog list. Nobody can be written to or looked up there, so the input stays hidden
// and no user info is requested.
void TestChatPage::systemDialogIsReadOnly()
{
    QSharedPointer<OneChat> system;
    for (const auto &chat : ChatManager::instance()->getChatList(m_me.id)) {
        if (chat->toUserId() == 0)
            system = chat;
    }
    QVERIFY(system);
    auto page = showPage(system);
    QVERIFY(page);
    QVERIFY(!page->inputWidget()->isVisible());
    QTest::qWait(200);
    QCOMPARE(requestCount(m_service, QStringLiteral("user/action/userInfo")), 0);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("系统消息"));
}

void TestChatPage::joinButtonAsksToJoinTheRoom()
{
    const qint64 peer = freshPeer();
    const QSharedPointer<OneChat> chat = newChat(peer, QStringLiteral("某人"));
    // An invitation is stored as an ordinary line whose content is this room object as compact
    // JSON. The click must hand the same values on.
    const QJsonObject room{{QStringLiteral("id"), 778899},
                           {QStringLiteral("userId"), peer},
                           {QStringLiteral("userName"), QStringLiteral("某人")},
                           {QStringLiteral("isLock"), true},
                           {QStringLiteral("password"), QStringLiteral("123456")},
                           {QStringLiteral("maxLen"), 5},
                           {QStringLiteral("nowLen"), 2}};
    chat->insertContent(peer, QString::fromUtf8(QJsonDocument(room).toJson(QJsonDocument::Compact)),
                        ChatContentType::PkInvitation, QDateTime());
    auto page = showPage(chat);
    QVERIFY(page);
    BusRecorder bus;
    // Row 0 is the divider that comes with the first line, so the card is row 1.
    const QModelIndex card = page->model()->index(1);
    const QRect item = page->listView()->visualRect(card);
    // The click goes to the viewport at a point worked out from the row's rectangle: 320 pixels
    // from its left and 33 above its bottom edge, so y is 87 in a row 120 high. These offsets must
    // change together with the card's layout.
    QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {},
                      item.topLeft() + QPoint(280 + 40, item.height() - 47 + 14));
    QCOMPARE(bus.joins.size(), 1);
    QCOMPARE(bus.joins.first().value(QStringLiteral("id")).toInteger(), 778899);
    QCOMPARE(bus.joins.first().value(QStringLiteral("isLock")).toBool(), true);
    QCOMPARE(bus.joins.first().value(QStringLiteral("password")).toString(),
             QStringLiteral("123456"));
}

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// below, after the class is complete.
PN_TEST_MAIN(TestChatPage)
#include "tst_chatpage.moc"
