/*
 * Checks the program's folders, the key sound addresses, the reading of the configuration and the
 * constants derived from it. Most configuration tests start from validConfig(), change or append a
 * line, store the text with writeConfig and load it into a local AppConfig; shippedConfiguration
 * looks at the shared instance instead. Two results are kept apart throughout: problems() lists
 * whatever was wrong, while keysValid() covers only the values without which Startup refuses to
 * run. The bad cases replace exact pieces of the valid text, so its spelling and line order
 * matter.
 */
#include "core/appconfig.h"
#include "core/constants.h"
#include "core/pathutil.h"
#include "core/startup.h"
#include "tests/support/testworld.h"

#include <QDate>
#include <QStandardPaths>
#include <QtTest>

// Folders beside the program, the installation configuration and the
// constants built from it.
class TestPathUtil : public QObject
{
    Q_OBJECT

    QString writeConfig(const QString &name, const QByteArray &content)
    {
        // Opening for writing empties an existing file, so data rows can reuse one name. The file
        // is closed on return, before the caller loads it; if it cannot be opened the path comes
        // back empty.
        const QString path = TestWorld::instance()->path(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

    static QByteArray validConfig()
    {
        // The comment and the blank line are there to be skipped by the reader. The blank line is
        // the only double line feed in the text, which the "unknown key" row needs, and the final
        // line feed lets other tests append a line.
        return "# comment\n"
               "apiHost = example.test\n"
               "webSite = https://www.example.test\n"
               "chapterKey = eRTisu2WlKEhd7d9l84qLZFNLIAScX2ibm/MUuV3G0Q=\n"
               "appSign = bba354cbb3dcd04f939ed718c0ee83e4389153f536f8f5bac8dbf81789462336\n"
               "\n"
               "feedbackUrl = https://feedback.example.test/p\n"
               "userGroupUrl = https://group.example.test/g\n";
    }

private Q_SLOTS:
    void folders()
    {
        const QString app = TestWorld::instance()->appDir();
        // The program folder comes without a trailing slash, the folders below it with one, so a
        // file name can be appended to those directly.
        QCOMPARE(PathUtil::appDir(), app);
        QCOMPARE(PathUtil::booksDir(), app + "/books/");
        QCOMPARE(PathUtil::cacheDir(), app + "/cache/");
        QCOMPARE(PathUtil::recordDbDir(), app + "/settings/");
        QCOMPARE(PathUtil::sswDbDir(), PathUtil::recordDbDir());
        QCOMPARE(PathUtil::skinsDir(), app + "/res/skins/");
        QCOMPARE(PathUtil::crashDir(), app + "/crash/");
    }

    void backupDir()
    {
        const QString dir = PathUtil::backupDir(42);
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The number becomes a folder of its own under the documents folder, followed by one
        // folder per day, named like 20240305.
        QCOMPARE(dir, documents + "/Pennora备份/42/" +
                          QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // Asking for the path must not create the folder.
        QVERIFY(!QFileInfo::exists(dir));
    }

    void keySoundUrl_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("url");
        // Type 0 returns the user's file unchanged, even when it is empty. Types 1 to 3 pick a
        // built-in sound and ignore the file, here "x".
        QTest::newRow("own file") << 0 << "/home/a/click.wav"
                                  << "/home/a/click.wav";
        QTest::newRow("own file empty") << 0 << ""
                                        << "";
        QTest::newRow("1") << 1 << "x"
                           << "qrc:/res/sound/keysound1.wav";
        QTest::newRow("2") << 2 << "x"
                           << "qrc:/res/sound/keysound2.wav";
        QTest::newRow("3") << 3 << "x"
                           << "qrc:/res/sound/keysound3.wav";
        // Numbers outside 0 to 3, above or below, fall back to the first built-in sound.
        QTest::newRow("7") << 7 << "x"
                           << "qrc:/res/sound/keysound1.wav";
        QTest::newRow("-1") << -1 << "x"
                            << "qrc:/res/sound/keysound1.wav";
    }
    void keySoundUrl()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        QFETCH(QString, url);
        QCOMPARE(PathUtil::keySoundUrl(type, file), url);
    }

    void shippedConfiguration()
    {
        // The file installed beside the program gives working key values.
        QVERIFY2(AppConfig::instance().problems().isEmpty(),
                 qPrintable(AppConfig::instance().problems().join('\n')));
        QVERIFY(AppConfig::instance().keysValid());
        // The same sizes that badConfiguration enforces: a key of 31 or 33 bytes and a signature
        // of 63 characters are refused.
        QCOMPARE(CHAPTER_KEY.size(), 32);
        QCOMPARE(APP_SIGN.size(), 64);
        QCOMPARE(API_BASE_URL, "https://" + API_HOST + "/");
        // Both sockets use the host of the API, but with plain ws and a port of their own.
        QCOMPARE(NOTICE_WS_URL, "ws://" + API_HOST + ":9500/push/websocket");
        QCOMPARE(PK_WS_URL, "ws://" + API_HOST + ":9600/pk/websocket");
        // Only the end is compared, so the test does not depend on the site that the installed
        // file names.
        QVERIFY(userAgreementUrl.endsWith("/others/userprotocol.html"));
        QVERIFY(privacyPolicyUrl.endsWith("/others/privacypolicy.html"));
    }

    void readConfiguration()
    {
        const AppConfig c = AppConfig::load(writeConfig("good.conf", validConfig()));
        QVERIFY2(c.problems().isEmpty(), qPrintable(c.problems().join('\n')));
        QVERIFY(c.keysValid());
        QCOMPARE(c.apiHost(), "example.test");
        QCOMPARE(c.webSite(), "https://www.example.test");
        // Encoding the key again and getting the same text shows that decoding lost no byte.
        QCOMPARE(c.chapterKey().toBase64(), "eRTisu2WlKEhd7d9l84qLZFNLIAScX2ibm/MUuV3G0Q=");
        QCOMPARE(c.feedbackUrl(), "https://feedback.example.test/p");
        QCOMPARE(c.userGroupUrl(), "https://group.example.test/g");
    }

    void badConfiguration_data()
    {
        // Each row swaps one piece of the valid text for another, then names the expected key
        // state and a part of the reported problem.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("keysValid");
        QTest::addColumn<QString>("problem");
        const QByteArray key = "eRTisu2WlKEhd7d9l84qLZFNLIAScX2ibm/MUuV3G0Q=";
        const QByteArray sign = "bba354cbb3dcd04f939ed718c0ee83e4389153f536f8f5bac8dbf81789462336";
        // Keys of 31, 32 and 33 bytes all take 44 base64 characters and differ only in padding, so
        // the decoded size has to be checked, not the length of the text.
        QTest::newRow("key of 31 bytes")
            << key << QByteArray(QByteArray(31, 'k').toBase64()) << false << "chapterKey";
        QTest::newRow("key of 33 bytes")
            << key << QByteArray(QByteArray(33, 'k').toBase64()) << false << "chapterKey";
        // 44 characters again, so this row must fail because of the characters and not the length.
        QTest::newRow("key not base64") << key << QByteArray(44, '!') << false << "chapterKey";
        QTest::newRow("signature short") << sign << sign.left(63) << false << "appSign";
        QTest::newRow("signature not hex")
            << sign << QByteArray(sign.left(63) + "g") << false << "appSign";
        // A full-width zero makes 64 characters again and is a digit in Unicode, but only plain
        // ASCII hexadecimal digits count.
        QTest::newRow("signature wide character")
            << sign << QByteArray(sign.left(63) + "０") << false << "appSign";
        // The line goes together with its line feed, so the key is absent rather than empty.
        QTest::newRow("key missing") << QByteArray("chapterKey = " + key + "\n") << QByteArray()
                                     << false << "no value for \"chapterKey\"";
        QTest::newRow("line without =") << QByteArray("apiHost = example.test\n")
                                        << QByteArray("apiHost example.test\n") << true << "line 2";
        // Puts the unknown line in place of the blank one. An unknown name is reported and
        // otherwise does no harm.
        QTest::newRow("unknown key") << QByteArray("\n\n") << QByteArray("\nsecret = 1\n") << true
                                     << "unknown key \"secret\"";
    }
    void badConfiguration()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, keysValid);
        QFETCH(QString, problem);
        QByteArray content = validConfig();
        // If the piece were not found, replace would change nothing and the row would test a valid
        // file.
        QVERIFY(content.contains(from));
        content.replace(from, to);
        const AppConfig c = AppConfig::load(writeConfig("bad.conf", content));
        QCOMPARE(c.keysValid(), keysValid);
        QVERIFY2(c.problems().join('\n').contains(problem), qPrintable(c.problems().join('\n')));
    }

    void recordSalt_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<bool>("problem");
        // The salt is optional: leaving it out is no problem. A value that is refused also ends in
        // the default salt, but is reported, so a present but empty line differs from an absent
        // one.
        QTest::newRow("absent keeps the old salt")
            << QByteArray() << AppConfig::defaultRecordSalt() << false;
        QTest::newRow("configured") << QByteArray("recordSalt = abcxyz\n") << "abcxyz" << false;
        QTest::newRow("upper case refused")
            << QByteArray("recordSalt = Abc\n") << AppConfig::defaultRecordSalt() << true;
        QTest::newRow("empty refused")
            << QByteArray("recordSalt =\n") << AppConfig::defaultRecordSalt() << true;
    }
    void recordSalt()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, salt);
        QFETCH(bool, problem);
        const AppConfig c = AppConfig::load(writeConfig("salt.conf", validConfig() + line));
        QCOMPARE(c.recordSalt(), salt);
        // Compared in both directions, so an accepted or absent salt must not be mentioned among
        // the problems.
        QCOMPARE(c.problems().join('\n').contains("recordSalt"), problem);
        QVERIFY(c.keysValid());
    }

    void supportContact_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("contact");
        QTest::newRow("absent names none") << QByteArray() << QString();
        // The space after the equals sign is dropped, the one inside the value stays, and text
        // beyond ASCII comes through intact.
        QTest::newRow("configured") << QByteArray("supportContact = 客服邮箱 help@example.test\n")
                                    << QStringLiteral("客服邮箱 help@example.test");
    }
    void supportContact()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, contact);
        const AppConfig c = AppConfig::load(writeConfig("contact.conf", validConfig() + line));
        QVERIFY2(c.problems().isEmpty(), qPrintable(c.problems().join('\n')));
        QCOMPARE(c.supportContact(), contact);
    }

    void missingConfiguration()
    {
        // No test writes this name. Loading still returns an object, with invalid keys and the
        // reason among its problems.
        const AppConfig c = AppConfig::load(TestWorld::instance()->path("none.conf"));
        QVERIFY(!c.keysValid());
        QVERIFY(c.problems().join('\n').contains("cannot be read"));
    }

    void startupRefusesUnusableKeys()
    {
        const AppConfig good = AppConfig::load(writeConfig("good.conf", validConfig()));
        QVERIFY(Startup::configurationError(good).isEmpty());

        QByteArray content = validConfig();
        // Drops one digit, which leaves 63 of the 64 characters.
        content.replace("appSign = bba3", "appSign = bba");
        const AppConfig bad = AppConfig::load(writeConfig("bad.conf", content));
        // Expected messages have to be announced before the call that logs them, and the test
        // fails if one does not appear. Here there are two: the problem itself and the note that
        // the program does not start.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Startup::checkConfiguration: .*appSign must be"));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Startup::checkConfiguration: .*does not start$"));
        const QString error = Startup::configurationError(bad);
        // The returned text must name both the file to correct and the value at fault, not just
        // report a failure.
        QVERIFY(error.contains("pennora.conf"));
        QVERIFY(error.contains("appSign must be 64 hexadecimal characters"));

        // Other problems are logged but do not stop the program.
        QByteArray noLinks = validConfig();
        // The # turns the line into a comment, so the link is missing while the keys stay intact.
        noLinks.replace("userGroupUrl", "# userGroupUrl");
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Startup::checkConfiguration: .*userGroupUrl"));
        // An empty error text means that the program may start.
        QVERIFY(Startup::configurationError(AppConfig::load(writeConfig("links.conf", noLinks)))
                    .isEmpty());
    }

    void constants()
    {
        QCOMPARE(APP_NAME, "Pennora");
        QCOMPARE(APP_VERSION_CODE, 11100);
        QCOMPARE(PAIRED_PUNCTUATION.size(), 13);
        // Each entry is one opening and one closing character, two UTF-16 units in all, so code
        // may take them by index 0 and 1.
        for (const QString &pair : PAIRED_PUNCTUATION)
            QCOMPARE(pair.size(), 2);
        QCOMPARE(NUMBER_CHARACTERS.size(), 28);
        QCOMPARE(PLOT_LINE_NAMES.size(), 10);
        // With the size above, the first and last names pin both ends of the list, so a reordering
        // that moves either one is noticed.
        QCOMPARE(PLOT_LINE_NAMES.first(), "主线");
        QCOMPARE(PLOT_LINE_NAMES.last(), "暗线");
        QCOMPARE(PK_SLOGANS.size(), 4);
    }
};

PN_TEST_GUILESS_MAIN(TestPathUtil)
#include "tst_pathutil.moc"
