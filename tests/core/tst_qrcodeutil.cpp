// QR codes for the scan login: module matrix size, quiet zone and finder
// patterns of known payloads (nothing here decodes a picture).

#include "core/qrcodeutil.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QTest>

#include <qrencode.h>

#include <memory>

namespace {
bool dark(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// The 7 x 7 finder pattern whose top-left module is at (x, y).
bool isFinder(const QImage &image, int x, int y)
{
    for (int dy = 0; dy < 7; ++dy) {
        for (int dx = 0; dx < 7; ++dx) {
            const int ring = qMin(qMin(dx, dy), qMin(6 - dx, 6 - dy));
            const bool expectDark = ring != 1;
            if (dark(image, x + dx, y + dy) != expectDark)
                return false;
        }
    }
    return true;
}
} // namespace

class TestQRCodeUtil : public QObject
{
    Q_OBJECT
private slots:
    void matrix_data();
    void matrix();
    void sameModulesAsTheLibrary_data();
    void sameModulesAsTheLibrary();
    void scaledPixmapKeepsModulesSharp();
    void refusesWhatCannotBeEncoded();
};

void TestQRCodeUtil::matrix_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("modules");
    // Level M in byte mode: version 1 holds 14 bytes, version 3 holds 42.
    QTest::newRow("short code, version 1") << QByteArray("pnlogin://abc") << 4 << 21;
    QTest::newRow("login code, version 3")
        << QByteArray("pnlogin://0123456789abcdef0123456789ABCDEF") << 2 << 29;
    QTest::newRow("no quiet zone") << QByteArray("pnlogin://abc") << 0 << 21;
}

void TestQRCodeUtil::matrix()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, margin);
    QFETCH(int, modules);
    const QImage image = QRCodeUtil::encodeImage(payload, margin);
    QCOMPARE(image.width(), modules + 2 * margin);
    QCOMPARE(image.height(), modules + 2 * margin);
    // The quiet zone is white all round.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inside =
                x >= margin && y >= margin && x < margin + modules && y < margin + modules;
            if (!inside)
                QVERIFY2(!dark(image, x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // Finder patterns in three corners, none in the fourth.
    QVERIFY(isFinder(image, margin, margin));
    QVERIFY(isFinder(image, margin + modules - 7, margin));
    QVERIFY(isFinder(image, margin, margin + modules - 7));
    QVERIFY(!isFinder(image, margin + modules - 7, margin + modules - 7));
}

void TestQRCodeUtil::sameModulesAsTheLibrary_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("letters") << QByteArray("pnlogin://abc");
    // Long runs of digits or capitals are segments of their own in the text form.
    QTest::newRow("digits") << QByteArray("pnlogin://20261214153300998877665544");
    QTest::newRow("capitals") << QByteArray("pnlogin://ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QTest::newRow("login code") << QByteArray("pnlogin://q3-Zr_8mXk0aP1vLw2Yt9sUe");
    QTest::newRow("UTF-8") << QStringLiteral("pnlogin://码字").toUtf8();
}

void TestQRCodeUtil::sameModulesAsTheLibrary()
{
    QFETCH(QByteArray, payload);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(payload.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    QVERIFY(code);
    const int margin = 4;
    const QImage image = QRCodeUtil::encodeImage(payload, margin);
    QCOMPARE(image.width(), code->width + 2 * margin);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            QVERIFY2(dark(image, x + margin, y + margin) ==
                         bool(code->data[y * code->width + x] & 1),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestQRCodeUtil::scaledPixmapKeepsModulesSharp()
{
    const int side = (21 + 2 * 4) * 5;
    const QImage image = QRCodeUtil::encodeString("pnlogin://abc", side, side, 4).toImage();
    QCOMPARE(image.size(), QSize(side, side));
    const QImage modules = QRCodeUtil::encodeImage("pnlogin://abc", 4);
    for (int y = 0; y < modules.height(); ++y) {
        for (int x = 0; x < modules.width(); ++x) {
            // Every pixel of a module has the module's colour.
            QCOMPARE(dark(image, x * 5, y * 5), dark(modules, x, y));
            QCOMPARE(dark(image, x * 5 + 4, y * 5 + 4), dark(modules, x, y));
        }
    }
}

void TestQRCodeUtil::refusesWhatCannotBeEncoded()
{
    QVERIFY(QRCodeUtil::encodeString("", 100, 100, 4).isNull());
    QVERIFY(QRCodeUtil::encodeString(nullptr, 100, 100, 4).isNull());
    QVERIFY(QRCodeUtil::encodeString("abc", 0, 100, 4).isNull());
    // The text form ends at a NUL byte: such a text cannot be encoded exactly.
    QVERIFY(QRCodeUtil::encodeImage(QByteArray("pnlogin://a\0b", 13), 4).isNull());
    // More than a version 40 code holds at level M.
    QVERIFY(QRCodeUtil::encodeImage(QByteArray(3000, 'x'), 4).isNull());
}

PN_TEST_MAIN(TestQRCodeUtil)
#include "tst_qrcodeutil.moc"
