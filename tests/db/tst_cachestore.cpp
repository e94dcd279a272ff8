/*
 * Checks the user cache from two sides: what CacheManager returns, and what its database file
 * holds. A test makes a manager on a fresh path and then reads or alters the same file through
 * scalar, exec and storeBehind, which go round the manager. Where the two sides differ, the answer
 * shows whether it came from memory or from the file. The helpers make no tables, so the manager
 * has to come first. The avatar test uses the shared instance and the image folder instead.
 */
#include "tests/support/testworld.h"

#include "core/pathutil.h"
#include "db/cachemanager.h"
#include "db/dbutil.h"
#include "db/userdatacache.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

// The user cache on real cache.db files: remembered misses, partial saves,
// eviction, and avatars read from the image folder.
class TestCacheStore : public QObject
{
    Q_OBJECT

private:
    // One test object runs all the slots, so the number keeps growing and data rows get separate
    // files as well.
    int m_fileNo = 0;

    QString freshPath()
    {
        return TestWorld::instance()->path(QStringLiteral("cache-%1.db").arg(++m_fileNo));
    }

    // Gives an invalid value both for a failed statement and for a result without rows. A null
    // column in a found row gives a null value.
    static QVariant scalar(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }

    // A failed QVERIFY2 leaves only the function it stands in: the test is marked as failed, but
    // the calling slot goes on with its next line.
    static void exec(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        QVERIFY2(query.exec(sql), qPrintable(sql));
    }

    // A row written behind the manager's back, as another run would have left it.
    static void storeBehind(const QString &path, qint64 id, const QString &name)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        // Only the id and the name are filled in, so the row is enough to be found but holds no
        // address or digest.
        query.prepare("insert into UserDataCache(id,name) values(?,?)");
        query.addBindValue(id);
        query.addBindValue(name);
        QVERIFY(query.exec());
    }

    // Returns equal values for the same id, so a test can call it again to get the expected
    // fields. The digest is left null for the manager to work out.
    static UserDataCache fullUser(qint64 id)
    {
        return UserDataCache(id, QStringLiteral("林"), QStringLiteral("小林"),
                             QStringLiteral("https://img.example/a.png"), QString(), true,
                             QDateTime(QDate(2027, 1, 1), QTime(8, 0)));
    }

private Q_SLOTS:
    void missRememberedUntilSaved()
    {
        const QString path = freshPath();
        CacheManager manager(path);
        // This first read finds no row and makes the manager hold a miss for id 7.
        QVERIFY(!manager.getUserCache(7));
        storeBehind(path, 7, QStringLiteral("外"));
        QVERIFY(!manager.getUserCache(7)); // the miss is remembered, no new read

        const UserDataCache user = fullUser(7);
        // The save has to replace the held miss, and in the file it meets the row stored behind
        // the manager's back, so it must cope with an id that exists already.
        manager.saveUserCache(user);
        const UserDataCache *cached = manager.getUserCache(7);
        QVERIFY(cached);
        QCOMPARE(cached->name(), QStringLiteral("林"));
        QCOMPARE(cached->sex().toBool(), true);
        QCOMPARE(cached->vipOverDate(), user.vipOverDate());
    }

    void digestFilled_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("stored");
        const QString url = QStringLiteral("https://img.example/头像.png");
        // The digest is taken over the UTF-8 bytes of the address and written as lower-case hex.
        // The non-ASCII letters in the address make another encoding give another result.
        const QString md5 = QString::fromLatin1(
            QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
        QTest::newRow("missing") << url << QString() << md5;
        QTest::newRow("empty") << url << QString("") << md5;
        QTest::newRow("given") << url << QString("keep") << QString("keep");
        QTest::newRow("no address") << QString("") << QString() << QString();
    }
    void digestFilled()
    {
        QFETCH(QString, url);
        QFETCH(QString, digest);
        QFETCH(QString, stored);
        const QString path = freshPath();
        CacheManager manager(path);
        UserDataCache user(1, QStringLiteral("a"), QString(), url, digest, QVariant(), QDateTime());
        // Passing a pointer lets the manager write the digest into the caller's own object.
        manager.saveUserCache(&user);
        QCOMPARE(user.userImgUrlMd5(), stored); // filled in place for the caller
        const QVariant column = scalar(path, "select userImgUrlMd5 from UserDataCache where id=1");
        QCOMPARE(column.toString(), stored);
        // Null and empty text look the same after toString, so this also checks that a missing
        // digest is stored as null.
        QCOMPARE(column.isNull(), stored.isNull());
    }

    void partialSaveKeepsOtherFields()
    {
        const QString path = freshPath();
        CacheManager manager(path);
        manager.saveUserCache(fullUser(3));

        // A peer seen in a chat: only the id and a new name are known.
        UserDataCache partial;
        partial.setId(3);
        partial.setName(QStringLiteral("林二"));
        // The cast selects the const reference form, which merges the known fields into the held
        // row without changing the object passed in.
        manager.saveUserCache(static_cast<const UserDataCache &>(partial));
        QVERIFY(partial.userImgUrlMd5().isNull()); // the caller's row is left alone

        const UserDataCache *cached = manager.getUserCache(3);
        QVERIFY(cached);
        const UserDataCache full = fullUser(3);
        QCOMPARE(cached->name(), QStringLiteral("林二"));
        QCOMPARE(cached->nickname(), full.nickname());
        QCOMPARE(cached->userImgUrl(), full.userImgUrl());
        // An MD5 digest has 16 bytes, so 32 hex digits. It was worked out on the first save and
        // must survive one that carries no address.
        QCOMPARE(cached->userImgUrlMd5().size(), 32);
        QCOMPARE(cached->sex().toBool(), true);
        QCOMPARE(cached->vipOverDate(), full.vipOverDate());
        QCOMPARE(scalar(path, "select sex from UserDataCache where id=3").toInt(), 1);

        // Given fields are written, empty texts included.
        UserDataCache change;
        // Null means not given, while an empty text or a false value is given. So the nickname
        // becomes empty and sex turns from true to false, but the unset name stays.
        change.setId(3);
        change.setNickname(QStringLiteral(""));
        change.setSex(false);
        manager.saveUserCache(change);
        QCOMPARE(manager.getUserCache(3)->nickname(), QStringLiteral(""));
        QCOMPARE(manager.getUserCache(3)->sex().toBool(), false);
        QCOMPARE(manager.getUserCache(3)->name(), QStringLiteral("林二"));
    }

    void failedSaveKeepsCache()
    {
        const QString path = freshPath();
        CacheManager manager(path);
        // With no name given and no earlier row to take one from, the save must fail, and neither
        // the cache nor the file may keep anything of it.
        UserDataCache nameless;
        nameless.setId(9);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^CacheManager::saveUserCache:"));
        QVERIFY(!manager.saveUserCache(nameless));
        QVERIFY(!manager.getUserCache(9));
        QCOMPARE(scalar(path, "select count(*) from UserDataCache").toInt(), 0);

        // A change the file refuses is reported, and the held row stays what the file holds.
        QVERIFY(manager.saveUserCache(fullUser(9)));
        // The trigger makes SQLite abort every update of the table. It does not touch inserts, so
        // the row has to exist before the refused change.
        exec(path, "create trigger refuse before update on UserDataCache begin "
                   "select raise(abort,'refused'); end");
        UserDataCache renamed;
        renamed.setId(9);
        renamed.setName(QStringLiteral("改名"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^CacheManager::saveUserCache:"));
        QVERIFY(!manager.saveUserCache(&renamed));
        QCOMPARE(manager.getUserCache(9)->name(), fullUser(9).name());
    }

    void evictionPast200()
    {
        const QString path = freshPath();
        CacheManager manager(path);
        // Misses take up places like found rows do, so these 200 reads fill the cache.
        for (qint64 id = 1; id <= 200; ++id)
            QVERIFY(!manager.getUserCache(id));
        QVERIFY(!manager.getUserCache(1)); // 1 is now the most recent, 2 the least
        // One entry too many pushes out the least recently used one, which is 2. Reading 2 again
        // below pushes out 3, so 1 is still held as a miss.
        QVERIFY(!manager.getUserCache(201));
        storeBehind(path, 1, QStringLiteral("one"));
        storeBehind(path, 2, QStringLiteral("two"));
        // An evicted miss reads the file again; a held one does not.
        QVERIFY(manager.getUserCache(2));
        QVERIFY(!manager.getUserCache(1));
    }

    void avatarsReadFromImageFolder()
    {
        CacheManager *manager = CacheManager::instance();
        QCOMPARE(CacheManager::instance(), manager);
        QVERIFY(QFile::exists(TestWorld::instance()->path("cache/cache.db")));
        UserDataCache user = fullUser(11);
        // The pointer form fills in the digest, which is the image's file name further down.
        manager->saveUserCache(&user);
        // Asked twice with no image in the folder. The image saved later must still be found, so a
        // missing picture may not be remembered the way a missing row is.
        QVERIFY(manager->getUserAvatar(11).isNull());
        QVERIFY(manager->getUserAvatar(11).isNull());
        QVERIFY(manager->getUserAvatar(12).isNull()); // no row at all

        QDir().mkpath(PathUtil::cacheDir() + "img");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The file name has no extension, so the format must be named. The folder has to exist
        // first, as saving does not create it.
        QVERIFY(image.save(PathUtil::cacheDir() + "img/" + user.userImgUrlMd5(), "PNG"));
        QCOMPARE(manager->getUserAvatar(11).size(), QSize(8, 8));

        // A picture set by hand goes before the one in the folder. Setting null drops it, and the
        // next read returns the 8 by 8 image from the folder again.
        QVERIFY(manager->setUserAvatar(11, new QPixmap(4, 4)));
        QCOMPARE(manager->getUserAvatar(11).size(), QSize(4, 4));
        QVERIFY(manager->setUserAvatar(11, nullptr));
        QCOMPARE(manager->getUserAvatar(11).size(), QSize(8, 8));
        // There is no row for 13, so even clearing its picture reports failure.
        QVERIFY(!manager->setUserAvatar(13, nullptr));

        manager->setAvatarLoading(11, true);
        QVERIFY(manager->isAvatarLoading(11));
        QVERIFY(!manager->isAvatarLoading(12));
        manager->setAvatarLoading(11, false);
        QVERIFY(!manager->isAvatarLoading(11));
    }

    void defaultAvatarsShareOneColour()
    {
        CacheManager manager(freshPath());
        QCOMPARE(manager.defaultAvatarColor(), QColor("#333333"));
        // Pictures of several sizes are held side by side as long as the colour stays the same. A
        // new colour drops all earlier sizes, so 40 and 50 are gone once 60 is set in blue.
        manager.setDefaultAvatar(QColor("#333333"), 40, QPixmap(40, 40));
        manager.setDefaultAvatar(QColor("#333333"), 50, QPixmap(50, 50));
        QVERIFY(!manager.getDefaultAvatar(40).isNull());
        manager.setDefaultAvatar(Qt::blue, 60, QPixmap(60, 60));
        QVERIFY(manager.getDefaultAvatar(40).isNull());
        QVERIFY(manager.getDefaultAvatar(50).isNull());
        QCOMPARE(manager.getDefaultAvatar(60).size(), QSize(60, 60));
        QCOMPARE(manager.defaultAvatarColor(), QColor(Qt::blue));
    }
};

// The tests create pixmaps, which need a GUI application object to exist.
PN_TEST_MAIN(TestCacheStore)
#include "tst_cachestore.moc"
