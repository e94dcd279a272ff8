/*
 * Follows conversations from ChatManager, which creates, lists, counts and deletes them, to the
 * OneChat objects it hands out, which store and page their lines. Storing a line may add a time
 * divider before it and also changes the conversation's preview, so the tests compare the returned
 * lines, the object in memory and the file. The scalar and exec helpers reach the file directly,
 * to count rows or to make a later statement fail through a trigger or a renamed table. They rely
 * on a manager having been made on that path first.
 */
#include "tests/support/testworld.h"

#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/chatmanager.h"
#include "db/dbutil.h"
#include "db/onechat.h"
#include "net/pkroom.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextDocument>
#include <QtTest>

// The chat store on real chat.db files: dividers, the conversation list, unread
// totals, paging, and all-or-nothing writes.
class TestChatStore : public QObject
{
    Q_OBJECT

private:
    int m_fileNo = 0;

    // The number is raised before use, so tests and data rows each start with a file of their own.
    QString freshPath()
    {
        return TestWorld::instance()->path(QStringLiteral("chat-%1.db").arg(++m_fileNo));
    }

    // A failed statement and an empty result both give an invalid value.
    static QVariant scalar(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }

    // A failure here is recorded for the running test but returns only from this helper, not from
    // the slot that called it.
    static void exec(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        QVERIFY2(query.exec(sql), qPrintable(sql));
    }

    // Reduces lines to their keys in the order given, so one comparison covers both which lines
    // came and how they were ordered.
    static QList<qint64> ids(const QList<QSharedPointer<ChatContent>> &lines)
    {
        QList<qint64> result;
        for (const auto &line : lines)
            result << line->id().toLongLong();
        return result;
    }

private Q_SLOTS:
    void dividerRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("gapMs");
        QTest::addColumn<QString>("lastContent");
        QTest::addColumn<bool>("divider");
        const QString some = QStringLiteral("你好");
        // The limit is 3 * 60 * 1000 = 180000 ms, and a divider needs a longer gap than that:
        // 180000 gives none, 180001 gives one.
        QTest::newRow("exactly three minutes") << 0 << qint64(180000) << some << false;
        QTest::newRow("one ms more") << 0 << qint64(180001) << some << true;
        // A null last content means that the conversation has no line yet, and then the gap does
        // not matter. An empty text that is not null counts as an earlier line, so the gap
        // decides.
        QTest::newRow("first line, a second later") << 0 << qint64(1000) << QString() << true;
        QTest::newRow("empty preview is not a first line")
            << 0 << qint64(0) << QString("") << false;
        // Type -2 never gets a divider, neither after a long gap nor as the first line.
        QTest::newRow("system message after an hour") << -2 << qint64(3600000) << some << false;
        QTest::newRow("system message first") << -2 << qint64(0) << QString() << false;
        QTest::newRow("invitation after a gap") << 3 << qint64(180001) << some << true;
    }
    void dividerRule()
    {
        QFETCH(int, type);
        QFETCH(qint64, gapMs);
        QFETCH(QString, lastContent);
        QFETCH(bool, divider);
        const QDateTime updated(QDate(2026, 12, 14), QTime(10, 0));
        // The rule is a static function of its arguments, so no file is needed. With a gap of
        // 180001 the new line comes at 10:03:00.001 after a change at 10:00.
        QCOMPARE(OneChat::needsDivider(type, updated, lastContent, updated.addMSecs(gapMs)),
                 divider);
    }

    void insertContentStoresDividerAndPreview()
    {
        ChatManager manager(freshPath());
        // The new conversation has a null last content, so its first line must bring a divider
        // with it.
        const auto chat = manager.appendChat(1, 2, QStringLiteral("乙"), 0, QString());
        QVERIFY(chat);
        const QDateTime sent(QDate(2026, 1, 2), QTime(3, 4, 5, 678));

        // The given time, milliseconds included, must be used for the divider as well as for the
        // line.
        const auto first =
            chat->insertContent(2, QStringLiteral("在吗"), ChatContentType::Text, sent);
        QCOMPARE(first.size(), 2);
        QCOMPARE(first.at(0)->type(), qint64(ChatContentType::TimeDivider));
        QVERIFY(first.at(0)->content().isNull());
        QCOMPARE(first.at(0)->userId(), qint64(2));
        QCOMPARE(first.at(0)->createdAt(), sent);
        QCOMPARE(first.at(1)->createdAt(), sent);
        // Both lines carry the same time, so only the smaller id keeps the divider above its line
        // when they are read back.
        QVERIFY(first.at(0)->id().toLongLong() < first.at(1)->id().toLongLong());
        QCOMPARE(chat->lastContent(), QStringLiteral("在吗"));

        // The content is JSON, and the preview shows a fixed sentence in its place. The
        // conversation has a last content by now, and this line comes without a divider.
        const auto second = chat->insertContent(1, QStringLiteral("{\"id\":5}"),
                                                ChatContentType::PkInvitation, QDateTime());
        QCOMPARE(second.size(), 1);
        QCOMPARE(chat->lastContent(), QStringLiteral("邀请您加入拼字房间"));

        // What a second list reads is what the file holds.
        const auto stored = manager.getChatList(1);
        // The list also holds the system conversation, so the wanted one is looked up by its other
        // user and not by position.
        const auto it = std::find_if(stored.begin(), stored.end(),
                                     [](const auto &c) { return c->toUserId() == 2; });
        QVERIFY(it != stored.end());
        QCOMPARE((*it)->lastContent(), QStringLiteral("邀请您加入拼字房间"));
        // A page comes back oldest line first, so it equals the lines of the first insert followed
        // by those of the second.
        QCOMPARE(ids((*it)->getContents(0, 30)), ids(first + second));
    }

    void systemMessageNeverDivided()
    {
        ChatManager manager(freshPath());
        // For a user without chats the list holds just the system conversation, whose other user
        // is 0.
        const auto chat = manager.getChatList(1).first();
        QCOMPARE(chat->toUserId(), qint64(0));
        const auto lines = chat->insertContent(0, QStringLiteral("欢迎"),
                                               ChatContentType::SystemMessage, QDateTime());
        // Another type would get a divider here, as this is the conversation's first line.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(chat->lastContent(), QStringLiteral("欢迎"));
    }

    void failedInsertLeavesNothing()
    {
        const QString path = freshPath();
        ChatManager manager(path);
        const auto chat = manager.appendChat(1, 2, QString(), 0, QString());
        const QDateTime before = chat->updatedAt();
        // Inserts into ChatContent still work. Only the update of the conversation is refused, so
        // lines already written in the same step have to be taken back.
        exec(path, "create trigger refuse before update on ChatDialog begin "
                   "select raise(abort,'refused'); end");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^OneChat::insertContent:"));
        QVERIFY(chat->insertContent(1, QStringLiteral("hi"), 0, QDateTime()).isEmpty());
        // Neither the divider nor the line stays without the conversation update.
        QCOMPARE(scalar(path, "select count(*) from ChatContent").toInt(), 0);
        // The object in memory must not run ahead of the file: preview and change time stay as
        // they were before the attempt.
        QVERIFY(chat->lastContent().isNull());
        QCOMPARE(chat->updatedAt(), before);
    }

    // A file whose tables cannot be read: each read says it failed, so no caller
    // takes it for a user without chats or the end of a conversation.
    void readFailuresAreReported_data()
    {
        // The first column chooses the call made by readOnce, the second names the table that this
        // call depends on and that is renamed away.
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("table");
        QTest::newRow("chat list") << "getChatList"
                                   << "ChatDialog";
        QTest::newRow("page") << "getContents"
                              << "ChatContent";
        QTest::newRow("new lines") << "getNewContents"
                                   << "ChatContent";
        // A failed count must not clear the unread badge.
        QTest::newRow("unread count") << "noReadCount"
                                      << "ChatDialog";
    }
    void readFailuresAreReported()
    {
        QFETCH(QString, read);
        QFETCH(QString, table);
        const QString path = freshPath();
        ChatManager manager(path);
        // The three unread messages and the line stored below make each of the four reads return
        // more than 0 at first. A later 0 can then only come from the failure.
        const auto chat = manager.appendChat(1, 2, QStringLiteral("乙"), 3, QString());
        QVERIFY(chat);
        QVERIFY(!chat->insertContent(2, QStringLiteral("在吗"), 0, QDateTime()).isEmpty());
        // Brings the four reads to one number, a count of rows or of unread messages. Any name not
        // tested for ends in getNewContents, so a new data row needs its own branch.
        const auto readOnce = [&](bool *ok) -> qsizetype {
            if (read == "getChatList")
                return manager.getChatList(1, ok).size();
            if (read == "noReadCount")
                return manager.noReadCount(1, ok);
            if (read == "getContents")
                return chat->getContents(0, 30, ok).size();
            return chat->getNewContents(QVariant(), QDateTime(), ok).size();
        };
        // The flag starts with the opposite of the expected value, here and before the failing
        // read, so a call that never sets it is caught.
        bool ok = false;
        QVERIFY(readOnce(&ok) > 0);
        QVERIFY(ok);
        QCOMPARE(readOnce(nullptr) > 0, true); // the flag is optional

        // Both places take the same argument, so ChatDialog becomes ChatDialogGone and statements
        // on the old name fail from then on.
        exec(path, QStringLiteral("alter table %1 rename to %1Gone").arg(table));
        // The pattern accepts either class because the failing read may belong to the manager or
        // to the conversation.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^(ChatManager|OneChat)::"));
        ok = true;
        QCOMPARE(readOnce(&ok), qsizetype(0));
        QVERIFY(!ok);
    }

    void systemDialogCreatedOnce()
    {
        const QString path = freshPath();
        ChatManager manager(path);
        const auto list = manager.getChatList(5);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first()->toUserName(), QStringLiteral("系统消息"));
        QCOMPARE(list.first()->notReadCount(), qint64(0));
        QVERIFY(list.first()->lastContent().isNull());
        QCOMPARE(manager.getChatList(5).size(), 1);
        QCOMPARE(manager.getChatList(6).size(), 1);
        // Three lists were read for two users, and each user has one system conversation.
        QCOMPARE(scalar(path, "select count(*) from ChatDialog where toUserId=0").toInt(), 2);
    }

    void listNewestChangeFirst()
    {
        ChatManager manager(freshPath());
        // Reading the list creates the system conversation, which is the third entry counted
        // below.
        manager.getChatList(1);
        const auto a = manager.appendChat(1, 10, QStringLiteral("甲"), 0, QString());
        const auto b = manager.appendChat(1, 11, QStringLiteral("乙"), 0, QString());
        // Change times count milliseconds. Without the pause the save could get the same time as
        // the creation of b, and the order would not be certain.
        QTest::qWait(5);
        // Saving with true renews the change time, which moves the older conversation to the
        // front.
        QVERIFY(a->save(true));
        const auto list = manager.getChatList(1);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.first()->toUserId(), qint64(10));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ChatManager::appendChat:"));
        // The same pair of users may have one conversation only, so the second attempt gives null.
        QVERIFY(!manager.appendChat(1, 11, QString(), 0, QString()));
    }

    void unreadCounts()
    {
        ChatManager manager(freshPath());
        QCOMPARE(manager.noReadCount(1), qint64(0));
        const auto a = manager.appendChat(1, 10, QString(), 2, QString());
        const auto b = manager.appendChat(1, 11, QString(), 0, QString());
        manager.appendChat(2, 10, QString(), 9, QString()); // another local user
        // Only the conversations of user 1 are added up: 2 + 0 = 2. After the changes below it is
        // 0 + 5 = 5, while user 2 keeps 9.
        QCOMPARE(manager.noReadCount(1), qint64(2));
        const QDateTime touched = b->updatedAt();
        QVERIFY(b->updateNotReadCount(5));
        // A new unread count is not a change to the conversation itself, so it must not move it in
        // a list ordered by change time.
        QCOMPARE(b->updatedAt(), touched);
        QVERIFY(a->updateNotReadCount(0));
        QCOMPARE(manager.noReadCount(1), qint64(5));
        QCOMPARE(manager.noReadCount(2), qint64(9));
    }

    void updateLastContentOnlyOnChange()
    {
        ChatManager manager(freshPath());
        const auto chat = manager.appendChat(1, 10, QString(), 0, QString());
        const QDateTime touched = chat->updatedAt();
        // The pause makes a renewed change time differ from the first one, so a needless write
        // would be noticed.
        QTest::qWait(5);
        // The preview is still null, and an empty text counts as equal to it. The call succeeds
        // without renewing the time.
        QVERIFY(chat->updateLastContent(QStringLiteral("")));
        QCOMPARE(chat->updatedAt(), touched);
        QVERIFY(chat->updateLastContent(QStringLiteral("新")));
        QVERIFY(chat->updatedAt() > touched);
    }

    void pagingAcrossOneMillisecond()
    {
        ChatManager manager(freshPath());
        const auto chat = manager.appendChat(1, 2, QString(), 0, QString());
        // Seven lines share this time, so time alone cannot order them, and pages would repeat or
        // lose lines if the order between equal times were not fixed.
        const QDateTime same(QDate(2026, 5, 1), QTime(8, 0, 0, 1));
        QList<qint64> all;
        for (int i = 0; i < 7; ++i)
            all += ids(chat->insertContent(1, QString::number(i), 0, same));
        all += ids(chat->insertContent(1, QStringLiteral("late"), 0, same.addSecs(1)));
        QCOMPARE(all.size(), 9); // one divider before the first line

        // Pages of two from the newest, each prepended as the chat page does.
        QList<qint64> shown;
        // Offsets count from the newest line. With nine lines the pages start at 0, 2, 4, 6 and 8,
        // and the last holds only the divider. A page that is not full ends the loop.
        for (qint64 offset = 0;; offset += 2) {
            const auto page = chat->getContents(offset, 2);
            shown = ids(page) + shown;
            if (page.size() < 2)
                break;
        }
        QCOMPARE(shown, all);
        // An offset beyond the oldest line gives an empty page.
        QVERIFY(chat->getContents(100, 2).isEmpty());
    }

    void newContents()
    {
        ChatManager manager(freshPath());
        const auto chat = manager.appendChat(1, 2, QString(), 0, QString());
        const auto old = chat->insertContent(1, QStringLiteral("a"), 0, QDateTime());
        // Without a last known line everything is new, the divider included.
        QCOMPARE(ids(chat->getNewContents(QVariant(), QDateTime())), ids(old));
        QTest::qWait(5);
        const auto fresh = chat->insertContent(2, QStringLiteral("b"), 0, QDateTime());
        const auto last = old.last();
        // The last known line is given by its id and time, and is itself left out of the result.
        QCOMPARE(ids(chat->getNewContents(last->id(), last->updatedAt())), ids(fresh));
    }

    void deleteChat()
    {
        const QString path = freshPath();
        ChatManager manager(path);
        // A conversation without any lines must be deletable too, so finding none to remove is no
        // failure.
        const auto empty = manager.appendChat(1, 3, QString(), 0, QString());
        QVERIFY(manager.deleteChat(empty->id().toLongLong()));

        const auto chat = manager.appendChat(1, 2, QString(), 0, QString());
        chat->insertContent(1, QStringLiteral("a"), 0, QDateTime());
        const auto keep = manager.appendChat(1, 4, QString(), 0, QString());
        keep->insertContent(1, QStringLiteral("b"), 0, QDateTime());

        // Refuses the removal of the conversation row, so the removal of its lines has to be
        // undone with it. The two lines counted below are the divider and "a".
        exec(path, "create trigger refuse before delete on ChatDialog begin "
                   "select raise(abort,'refused'); end");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ChatManager::deleteChat:"));
        QVERIFY(!manager.deleteChat(chat->id().toLongLong()));
        QCOMPARE(chat->getContents(0, 30).size(), 2); // the lines stayed with their conversation

        exec(path, "drop trigger refuse");
        QVERIFY(manager.deleteChat(chat->id().toLongLong()));
        QVERIFY(chat->getContents(0, 30).isEmpty());
        QCOMPARE(keep->getContents(0, 30).size(), 2);
        // Only keep is left. This test never reads a chat list, so no system conversation was
        // created in the file.
        QCOMPARE(scalar(path, "select count(*) from ChatDialog").toInt(), 1);
    }

    void lineCaches_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("roomName");
        QTest::newRow("room") << QString("{\"id\":7,\"pkMsg\":\"冲\"}") << QString("冲");
        QTest::newRow("damaged") << QString("{\"id\":") << QString();
        QTest::newRow("no content") << QString() << QString();
    }
    void lineCaches()
    {
        QFETCH(QString, content);
        QFETCH(QString, roomName);
        ChatContent line(QVariant(), 0, 1, content, ChatContentType::PkInvitation, QDateTime(),
                         QDateTime());
        // A room is returned even for damaged or absent content, just without a message, so
        // callers get no null here. A second call gives the same object and does not parse again.
        PkRoom *room = line.getPkRoom();
        QVERIFY(room);
        QCOMPARE(room->getPkMsg(), roomName);
        QCOMPARE(line.getPkRoom(), room);

        // With false the call only looks for an existing document. With true it makes one, which
        // later calls with false then find.
        QVERIFY(!line.getDocument(false));
        QTextDocument *document = line.getDocument(true);
        QVERIFY(document);
        QCOMPARE(document->toPlainText(), content);
        QCOMPARE(line.getDocument(false), document);
        // A copy is a row, not its caches.
        ChatContent copy(line);
        QVERIFY(!copy.getDocument(false));
        QCOMPARE(copy.content(), content);
    }

    // A result card lists the members by their words, most first; ties keep the
    // service's order, so the card's places match the rewards computed elsewhere.
    void pkRoomMembersSortedByCount()
    {
        ChatContent line(QVariant(), 0, 1,
                         QString(R"({"id":7,"userList":[{"id":1,"count":40},{"id":2,"count":90},)"
                                 R"({"id":3,"count":40},{"id":4,"count":120}]})"),
                         ChatContentType::PkResult, QDateTime(), QDateTime());
        QList<qint64> ids;
        // The counts arrive as 40, 90, 40 and 120, so user 4 comes first, then 2. Users 1 and 3
        // both have 40 and stay in the order in which they arrived.
        for (const PkUser &user : line.getPkRoom()->getUserList())
            ids << user.getId();
        QCOMPARE(ids, (QList<qint64>{4, 2, 1, 3}));
    }

    void instanceLivesInCacheFolder()
    {
        ChatManager *manager = ChatManager::instance();
        QCOMPARE(ChatManager::instance(), manager);
        // The shared manager must have put its file in the test's own cache folder.
        QVERIFY(QFile::exists(TestWorld::instance()->path("cache/chat.db")));
    }
};

// Text documents need a GUI application object, as the line caches create them.
PN_TEST_MAIN(TestChatStore)
#include "tst_chatstore.moc"
