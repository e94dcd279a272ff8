/*
 * Checks that an SVG label and an SVG push button render at 1.5 times their logical size, under a
 * scale factor that main() sets before Qt starts.
 */
#include "tests/support/testworld.h"
#include "widgets/svglabel.h"
#include "widgets/svgpushbutton.h"

#include <QApplication>
#include <QtTest>

// Pictures are rendered at the screen's pixel density, so icons stay sharp on
// scaled screens while keeping their logical size.
class TestSvgScale : public QObject
{
    Q_OBJECT
private slots:
    void rendersAtScreenDensity()
    {
        // If the factor had not taken effect, the sizes below would prove nothing.
        QCOMPARE(qApp->primaryScreen()->devicePixelRatio(), 1.5);
        SvgLabel label;
        label.setSvgFile(QStringLiteral(":/test/square.svg")); // 16 x 16
        const QPixmap pm = label.pixmap();
        QCOMPARE(pm.size(), QSize(24, 24));
        QCOMPARE(pm.devicePixelRatio(), 1.5);

        SvgPushButton button;
        button.setIconSize(QSize(32, 32));
        button.setSvgFile(QStringLiteral(":/test/square.svg"));
        const QList<QSize> sizes = button.icon().availableSizes();
        QVERIFY(!sizes.isEmpty());
        // 32 logical px times 1.5 gives 48 real ones.
        const QPixmap icon = button.icon().pixmap(QSize(32, 32), 1.5);
        QCOMPARE(icon.size(), QSize(48, 48));
    }
};

int main(int argc, char *argv[])
{
    // QApplication reads this variable while it is constructed, so it must be set first.
    qputenv("QT_SCALE_FACTOR", "1.5");
    TestWorld world;
    QApplication app(argc, argv);
    TestSvgScale tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_svgscale.moc"
