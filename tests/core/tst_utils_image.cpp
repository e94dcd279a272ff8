// The picture helpers without network: cache-file digest, JPEG encoding and
// writing a new file that never replaces an existing one.

#include "core/pathutil.h"
#include "core/utils.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

class TestUtilsImage : public QObject
{
    Q_OBJECT
private slots:
    void digest_data();
    void digest();
    void cacheFolderIsCreated();
    void saveNewFileNeverReplaces();
    void jpegRoundTrip();
};

void TestUtilsImage::digest_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("ascii") << QStringLiteral("https://127.0.0.1:8443/files/a.jpg");
    QTest::newRow("non-ascii") << QStringLiteral("https://例子.测试/头像 1.jpg");
    QTest::newRow("empty") << QString();
}

// Compares against a digest taken independently over the UTF-8 bytes of the address. The non-ascii
// row would fail if another encoding were hashed, and the empty row shows that no input still
// gives 32 digits.
void TestUtilsImage::digest()
{
    QFETCH(QString, url);
    const QString digest = Utils::md5(url);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(digest).hasMatch());
    QCOMPARE(digest.toLatin1(),
             QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

void TestUtilsImage::cacheFolderIsCreated()
{
    const QString dir = Utils::imageCacheDir();
    // The returned path ends in a slash, which the next test relies on when it appends a bare file
    // name.
    QCOMPARE(dir, PathUtil::cacheDir() + QStringLiteral("img/"));
    QVERIFY(QDir(dir).exists());
}

// The folder listing below must hold exactly one name, so a file left in this folder by an earlier
// test would make this one fail.
void TestUtilsImage::saveNewFileNeverReplaces()
{
    const QString dir = Utils::imageCacheDir();
    const QString path = dir + QStringLiteral("new-file");
    QVERIFY(Utils::saveNewFile(path, "first"));
    QVERIFY(!Utils::saveNewFile(path, "second"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first"));
    // No temporary file is left behind, whichever way it went.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("new-file")});
    // A folder that cannot hold the file: nothing written, no crash.
    QVERIFY(!Utils::saveNewFile(dir + QStringLiteral("missing/sub/file"), "x"));
}

void TestUtilsImage::jpegRoundTrip()
{
    QPixmap pixmap(40, 30);
    pixmap.fill(Qt::red);
    const QByteArray jpeg = Utils::pixmapToJpeg(pixmap);
    // FF D8 is the marker that opens a JPEG stream.
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    const QImage back = QImage::fromData(jpeg, "JPG");
    QCOMPARE(back.size(), QSize(40, 30));
    // JPEG is lossy, so the red channel is checked against a lower bound and not for exactly 255.
    QVERIFY(qRed(back.pixel(20, 15)) > 200);
    // A null pixmap gives empty bytes, not a picture of size zero.
    QVERIFY(Utils::pixmapToJpeg(QPixmap()).isEmpty());
}

PN_TEST_MAIN(TestUtilsImage)
#include "tst_utils_image.moc"
