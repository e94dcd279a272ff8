// The login store: what is kept in the settings, what the in-memory cache
// answers, damaged values, and use from several threads at once. The test
// functions run in order: the first ones need a cache that was never filled.

#include "core/constants.h"
#include "core/encryptutil.h"
#include "core/settingutil.h"
#include "net/cloudutil.h"
#include "tests/support/testworld.h"

#include <QAtomicInt>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {
const QString kLogin = QStringLiteral("Login");

// Returns the bytes exactly as the settings hold them, before any decryption, so a test can check
// both that the plain token is absent and that the bytes decrypt to it.
QByteArray storedToken()
{
    return SettingUtil::value(kLogin, QStringLiteral("UserToken")).toByteArray();
}

// Every message logged while it exists, to show that no token ever is.
class LogCapture
{
public:
    // The handler goes in after the list is cleared, so no other thread can be appending through
    // it at that moment. The previous handler is kept for the destructor to put back.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Hands out a copy taken under the lock, so the caller can loop over it while other threads
    // still log.
    static QStringList lines()
    {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }

private:
    // Runs on whichever thread logs, hence the mutex. The message is stored but not passed to the
    // previous handler, so it appears nowhere else during the capture.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker locker(&s_mutex);
        s_lines.append(message);
    }
    QtMessageHandler m_previous;
    // Qt takes a plain function as handler, with no object to go with it, so the lock and the
    // lines have to be static.
    static QMutex s_mutex;
    static QStringList s_lines;
};
QMutex LogCapture::s_mutex;
QStringList LogCapture::s_lines;
} // namespace

// Qt Test runs the slots in the order they are declared. The cache outlives each function, so
// moving a slot changes what the later ones start from.
class TestLoginStore : public QObject
{
    Q_OBJECT
private slots:
    void freshInstallation();
    void damagedTokenReadsAsNone();
    void restartReadsTheStoredLoginOnce();
    void saveLoginStoresAndCaches();
    void setUserMsgKeepsTokenAndId();
    void bannedAndDamagedRecord();
    void threadsReadWhileLoginsAreSaved();
};

void TestLoginStore::freshInstallation()
{
    QCOMPARE(CloudUtil::getUserId(), 0);
    QVERIFY(CloudUtil::getToken().isEmpty());
    QVERIFY(CloudUtil::getUserMsg().isEmpty());
    QVERIFY(!CloudUtil::isBanned());
    QVERIFY(CloudUtil::getHeaders().value(QStringLiteral("token")).toString().isEmpty());
    // The header is present even without a login; only its value is empty.
    QVERIFY(CloudUtil::getHeaders().contains(QStringLiteral("token")));
}

void TestLoginStore::damagedTokenReadsAsNone()
{
    // Encrypted data comes in blocks of 16 bytes, so 17 bytes are rejected before decryption is
    // tried.
    SettingUtil::setValue(kLogin, QStringLiteral("UserToken"), QByteArray(17, 'x'));
    // The expected message has to be announced before the call that logs it, and the test fails if
    // it never arrives.
    QTest::ignoreMessage(QtCriticalMsg, "EncryptUtil::decryptAES: data error");
    QVERIFY(CloudUtil::getToken().isEmpty());
    // Sixteen bytes that are no token of ours fail on their padding.
    SettingUtil::setValue(kLogin, QStringLiteral("UserToken"), QByteArray(16, 'x'));
    QTest::ignoreMessage(QtCriticalMsg, "EncryptUtil::decryptAES: decrypt failed");
    // The second error message shows that the store was read again: a token that could not be
    // decrypted is not remembered as the answer.
    QVERIFY(CloudUtil::getToken().isEmpty());
}

void TestLoginStore::restartReadsTheStoredLoginOnce()
{
    // What an earlier run left behind.
    SettingUtil::setValue(kLogin, QStringLiteral("UserToken"),
                          EncryptUtil::encryptAES(APP_SIGN.toUtf8(), "earlier-token"));
    SettingUtil::setValue(kLogin, QStringLiteral("UserMsg"), QStringLiteral(R"({"id":5})"));
    // This first successful read fills the cache. It works only because the functions above left
    // no token in memory.
    QCOMPARE(CloudUtil::getToken(), QStringLiteral("earlier-token"));
    QCOMPARE(CloudUtil::getUserId(), 5);
    // Later reads come from memory.
    SettingUtil::setValue(kLogin, QStringLiteral("UserToken"),
                          EncryptUtil::encryptAES(APP_SIGN.toUtf8(), "changed-underneath"));
    // The new value is correctly encrypted and would decrypt to "changed-underneath", so the old
    // answer can only come from the cache.
    QCOMPARE(CloudUtil::getToken(), QStringLiteral("earlier-token"));
}

void TestLoginStore::saveLoginStoresAndCaches()
{
    CloudUtil::saveLogin(QStringLiteral("secret-token"),
                         QJsonObject{{QStringLiteral("id"), 42}, {QStringLiteral("name"), "a"}});
    QCOMPARE(SettingUtil::value(kLogin, QStringLiteral("UserMsg")).toString(),
             QStringLiteral(R"({"id":42,"name":"a"})"));
    const QByteArray stored = storedToken();
    // The token must not appear in readable form in the settings. The next two checks show what is
    // there instead: whole 16-byte blocks that decrypt to the token with the same key.
    QVERIFY(!stored.contains("secret-token"));
    QCOMPARE(stored.size() % 16, 0);
    QCOMPARE(EncryptUtil::decryptAES(APP_SIGN.toUtf8(), stored), QByteArray("secret-token"));

    // The id and the token come from memory: a record changed underneath is not read.
    SettingUtil::setValue(kLogin, QStringLiteral("UserMsg"), QStringLiteral(R"({"id":43})"));
    QCOMPARE(CloudUtil::getUserId(), 42);
    QCOMPARE(CloudUtil::getToken(), QStringLiteral("secret-token"));
    QCOMPARE(CloudUtil::getHeaders().value(QStringLiteral("token")).toString(),
             QStringLiteral("secret-token"));

    // Logging out stores an empty array and an empty record.
    CloudUtil::saveLogin(QString(), QJsonObject());
    // An empty token is stored as no bytes at all. Encrypting it would have produced a block of
    // padding.
    QVERIFY(storedToken().isEmpty());
    QCOMPARE(SettingUtil::value(kLogin, QStringLiteral("UserMsg")).toString(),
             QStringLiteral("{}"));
    QCOMPARE(CloudUtil::getUserId(), 0);
    QVERIFY(CloudUtil::getToken().isEmpty());
}

// Changing the profile replaces the record only. The token is untouched, and the id stays 9
// because the changed record still carries it. The Chinese name also checks that text beyond ASCII
// survives the settings.
void TestLoginStore::setUserMsgKeepsTokenAndId()
{
    CloudUtil::saveLogin(QStringLiteral("t1"), QJsonObject{{QStringLiteral("id"), 9}});
    User changed = CloudUtil::getUserMsg();
    changed.setName(QStringLiteral("新名字"));
    CloudUtil::setUserMsg(changed);
    QCOMPARE(CloudUtil::getUserMsg().getName(), QStringLiteral("新名字"));
    QCOMPARE(CloudUtil::getToken(), QStringLiteral("t1"));
    QCOMPARE(CloudUtil::getUserId(), 9);
}

void TestLoginStore::bannedAndDamagedRecord()
{
    // The upper-case key is found by the same lookup that every record uses.
    CloudUtil::saveLogin(QStringLiteral("t2"),
                         QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("BANNED"), true}});
    QVERIFY(CloudUtil::isBanned());
    SettingUtil::setValue(kLogin, QStringLiteral("UserMsg"), QStringLiteral("not json {"));
    // Unlike the token and the id, the banned flag is read from the settings on each call, so the
    // damaged record takes effect at once. It parses to an empty user, which is not banned.
    QVERIFY(!CloudUtil::isBanned());
    QVERIFY(CloudUtil::getUserMsg().isEmpty());
    QCOMPARE(CloudUtil::getUserId(), 0); // the read above refreshed the cached id
}

void TestLoginStore::threadsReadWhileLoginsAreSaved()
{
    LogCapture capture;
    const QString tokenA = QStringLiteral("token-of-user-a-0123456789");
    const QString tokenB = QStringLiteral("token-of-user-b-9876543210");
    // A login is saved before any reader starts, so there is no moment at which an empty token or
    // id 0 would be a correct answer.
    CloudUtil::saveLogin(tokenA, QJsonObject{{QStringLiteral("id"), 1}});

    std::atomic<bool> stop{false};
    // The readers only count what they find wrong; the checks are made on the test's own thread
    // after they have finished.
    QAtomicInt strange;
    QAtomicInt reads;
    QList<QThread *> readers;
    for (int i = 0; i < 8; ++i) {
        readers.append(QThread::create([&]() {
            while (!stop) {
                // The token and the id come from two calls, and a save may fall between them. Each
                // is therefore checked on its own, and a token of one user with the id of the
                // other is not an error.
                const QString token = CloudUtil::getToken();
                const qint64 id = CloudUtil::getUserId();
                if (token != tokenA && token != tokenB)
                    strange.fetchAndAddRelaxed(1);
                if (id != 1 && id != 2)
                    strange.fetchAndAddRelaxed(1);
                reads.fetchAndAddRelaxed(1);
            }
        }));
        readers.last()->start();
    }
    for (int round = 0; round < 200; ++round) {
        // Even rounds save user b with id 2 and odd rounds user a with id 1, so each save changes
        // both values.
        const bool a = round % 2 == 0;
        CloudUtil::saveLogin(a ? tokenB : tokenA, QJsonObject{{QStringLiteral("id"), a ? 2 : 1}});
    }
    stop = true;
    for (QThread *reader : std::as_const(readers)) {
        // The threads use this function's local variables by reference, so they must have ended
        // before it returns.
        QVERIFY(reader->wait(10000));
        delete reader;
    }
    // Without this check a run in which no reader got a turn would pass with nothing tested.
    QVERIFY(reads.loadRelaxed() > 0);
    QCOMPARE(strange.loadRelaxed(), 0);
    for (const QString &line : LogCapture::lines()) {
        // Both tokens start with this text, so one search covers them.
        QVERIFY2(!line.contains(QStringLiteral("token-of-user")), qPrintable(line));
    }
}

PN_TEST_GUILESS_MAIN(TestLoginStore)
#include "tst_loginstore.moc"
