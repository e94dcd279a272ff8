/*
 * Checks the drawing and styling helpers by rendering small pictures and widgets and reading
 * single pixels back. The SVG cases share one picture, which writeSvg puts on disk for the helpers
 * that take a path, while others pass its text directly. The widget cases set a palette, a
 * property or a style sheet first and then look at what was drawn, so the order of calls inside
 * them matters.
 */
#include "core/skinmanager.h"
#include "core/utils.h"

#include "tests/support/testworld.h"

#include <QLabel>
#include <QLinearGradient>
#include <QScreen>
#include <QtTest>

namespace {

// Left half filled, right half only stroked, both in the placeholder colour; a red
// corner that recolouring must leave alone.
const QString kSvg = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
    "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#333333\"/>"
    "<rect x=\"12\" y=\"2\" width=\"6\" height=\"16\" fill=\"none\" stroke=\"#333333\" "
    "stroke-width=\"4\"/>"
    "<rect x=\"0\" y=\"0\" width=\"2\" height=\"2\" fill=\"#ff0000\"/>"
    "</svg>");

// Writes the same file anew on each call, so no case depends on another having run first. The path
// comes back even if the file could not be opened; such a failure shows only in the caller's
// checks.
QString writeSvg()
{
    const QString path = TestWorld::instance()->path(QStringLiteral("picture.svg"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(kSvg.toUtf8());
    return path;
}

// The position counts device pixels of the image. It equals SVG units only while a 20 x 20 picture
// really has 20 x 20 pixels, that is at ratio 1.
QColor pixel(const QPixmap &pixmap, int x, int y)
{
    return pixmap.toImage().pixelColor(x, y);
}

// QWidget::grab draws the widget without it being on screen, so a caller need not show it first.
QColor centre(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// Qt Test runs a slot once per row of the _data slot named after it, so each QFETCH name and type
// must match a column there.
class TestUtilsStyle : public QObject
{
    Q_OBJECT

private slots:
    void loadSvgWithoutFile();
    void renderRecolours_data();
    void renderRecolours();
    void renderSizes();
    void svgIconModes();
    void contrastColor_data();
    void contrastColor();
    void rainbowPen();
    void borderPropertyWaitsForRepolish();
    void vipLabel_data();
    void vipLabel();
};

void TestUtilsStyle::loadSvgWithoutFile()
{
    // An empty path and a missing file both give a null pixmap. That differs from unreadable SVG
    // text, which gives a blank picture further down.
    QVERIFY(Utils::loadSvg(QString(), Qt::red, QSize(8, 8)).isNull());
    QVERIFY(Utils::loadSvg(TestWorld::instance()->path(QStringLiteral("none.svg")), Qt::red,
                           QSize(8, 8))
                .isNull());
    // The file exists here, so it is the missing widget alone that leads to a null icon.
    QVERIFY(Utils::svgIcon(nullptr, writeSvg()).isNull());
    QLabel widget;
    QVERIFY(Utils::svgIcon(&widget, QString()).isNull());
    // Not an SVG: nothing drawn, but a transparent picture of the asked size.
    const QPixmap broken = Utils::renderSvg(QStringLiteral("<svg"), Qt::red, QSize(8, 8));
    QCOMPARE(broken.size(), QSize(8, 8));
    QCOMPARE(pixel(broken, 4, 4).alpha(), 0);
}

void TestUtilsStyle::renderRecolours_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("drawn");
    QTest::newRow("valid colour") << QColor(0, 128, 255) << QColor(0, 128, 255);
    // The alpha of 40 has no effect: the shape is drawn fully opaque.
    QTest::newRow("alpha dropped") << QColor(0, 128, 255, 40) << QColor(0, 128, 255);
    // A default QColor is invalid, which means no recolouring, so the placeholder grey stays.
    QTest::newRow("invalid keeps own colours") << QColor() << QColor(0x33, 0x33, 0x33);
}

void TestUtilsStyle::renderRecolours()
{
    QFETCH(QColor, color);
    QFETCH(QColor, drawn);
    // The last argument is the colour to be replaced. It must match the text used in the SVG,
    // where it occurs once as a fill and once as a stroke.
    const QPixmap pixmap = Utils::loadSvg(writeSvg(), color, QSize(20, 20), "#333333");
    QCOMPARE(pixmap.size(), QSize(20, 20));
    QCOMPARE(pixel(pixmap, 5, 10), drawn);  // fill
    // The stroke is 4 wide and centred on the edge at x = 12, so it covers 10 to 14.
    QCOMPARE(pixel(pixmap, 12, 10), drawn); // stroke
    QCOMPARE(pixel(pixmap, 1, 1), QColor(255, 0, 0));
    // The right edge at x = 18 has a stroke from 16 to 20, which leaves 14 to 16 open. The shape
    // has no fill, so x = 15 must stay transparent.
    QCOMPARE(pixel(pixmap, 15, 10).alpha(), 0);
    QCOMPARE(Utils::svgPixmap(writeSvg(), QSize(20, 20)).toImage().pixelColor(5, 10),
             QColor(0x33, 0x33, 0x33));
}

void TestUtilsStyle::renderSizes()
{
    // The hidpi run of this test sets the scale factor; the plain run has ratio 1.
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());

    const QPixmap asked = Utils::renderSvg(kSvg, Qt::red, QSize(16, 16));
    // With a ratio of 1.5 the picture has 16 x 1.5 = 24 pixels a side and still counts as 16 in
    // layout units.
    QCOMPARE(asked.size(), QSize(qRound(16 * ratio), qRound(16 * ratio)));
    QCOMPARE(asked.devicePixelRatio(), ratio);
    QCOMPARE(asked.deviceIndependentSize(), QSizeF(16, 16));

    // A default QSize is invalid and stands for the SVG's own size, 20 x 20.
    const QPixmap own = Utils::renderSvg(kSvg, Qt::red, QSize());
    QCOMPARE(own.deviceIndependentSize(), QSizeF(20, 20));
    // Odd sizes round half away from zero: 15 x 1.5 = 22.5 gives 23.
    const QPixmap odd = Utils::renderSvg(kSvg, Qt::red, QSize(15, 7));
    // Only the pixel size is compared: 23 pixels at ratio 1.5 are no longer exactly 15 units.
    QCOMPARE(odd.size(), QSize(int(std::round(15 * ratio)), int(std::round(7 * ratio))));
}

void TestUtilsStyle::svgIconModes()
{
    const QString file = writeSvg();
    QLabel widget;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(10, 20, 30));
    // The alpha of 90 is there to be dropped; the disabled picture is expected in the opaque
    // colour.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(200, 100, 50, 90));
    widget.setPalette(palette);

    const QIcon icon = Utils::svgIcon(&widget, file, QSize(20, 20));
    // One size per mode shows that a separate picture was added for normal and for disabled.
    QCOMPARE(icon.availableSizes(QIcon::Normal, QIcon::Off).size(), 1);
    QCOMPARE(icon.availableSizes(QIcon::Disabled, QIcon::Off).size(), 1);
    QCOMPARE(pixel(icon.pixmap(QSize(20, 20), QIcon::Normal), 5, 10), QColor(10, 20, 30));
    QCOMPARE(pixel(icon.pixmap(QSize(20, 20), QIcon::Disabled), 5, 10), QColor(200, 100, 50));

    // With an invalid disabled colour the icon must carry no disabled picture at all, not one in
    // the SVG's own grey.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor());
    widget.setPalette(palette);
    const QIcon normalOnly = Utils::svgIcon(&widget, file, QSize(20, 20));
    QCOMPARE(normalOnly.availableSizes(QIcon::Normal, QIcon::Off).size(), 1);
    QVERIFY(normalOnly.availableSizes(QIcon::Disabled, QIcon::Off).isEmpty());
}

void TestUtilsStyle::contrastColor_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");
    const QColor dark(49, 50, 52);
    const QColor light(252, 253, 255);
    QTest::newRow("white") << QColor(Qt::white) << dark;
    QTest::newRow("black") << QColor(Qt::black) << light;
    // The switch lies between 127 and 128, and the middle value 128 already counts as light.
    QTest::newRow("grey 128") << QColor(128, 128, 128) << dark;
    QTest::newRow("grey 127") << QColor(127, 127, 127) << light;
    // Red and yellow have the same HSL lightness but need opposite results, so lightness or the
    // largest channel cannot decide this.
    QTest::newRow("pure red is dark") << QColor(255, 0, 0) << light;
    QTest::newRow("yellow is light") << QColor(255, 255, 0) << dark;
}

void TestUtilsStyle::contrastColor()
{
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    QCOMPARE(Utils::contrastColor(background), expected);
}

void TestUtilsStyle::rainbowPen()
{
    const QPen pen = Utils::rainbowPen(QRect(10, 20, 100, 16));
    QCOMPARE(pen.widthF(), 1.0);
    QCOMPARE(pen.style(), Qt::SolidLine);
    QCOMPARE(pen.capStyle(), Qt::SquareCap);
    QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
    // The cast checks nothing by itself. A brush without a gradient gives null, and the type is
    // compared before the linear end points are read.
    const auto *gradient = static_cast<const QLinearGradient *>(pen.brush().gradient());
    QVERIFY(gradient);
    QCOMPARE(gradient->type(), QGradient::LinearGradient);
    QCOMPARE(gradient->start(), QPointF(10, 20));
    // The end is x + width and y + height, 110 and 36. QRect::bottomRight would give 109 and 35.
    QCOMPARE(gradient->finalStop(), QPointF(110, 36));
    const QGradientStops stops = gradient->stops();
    QCOMPARE(stops.size(), 7);
    QCOMPARE(stops.first().second, QColor(255, 0, 0));
    QCOMPARE(stops.at(1).second, QColor(255, 97, 0));
    // Index 3 is the middle one of seven stops, so green sits halfway along the line.
    QCOMPARE(stops.at(3).first, 0.5);
    QCOMPARE(stops.at(3).second, QColor(0, 255, 0));
    QCOMPARE(stops.last().second, QColor(255, 0, 255));
}

void TestUtilsStyle::borderPropertyWaitsForRepolish()
{
    QLabel label;
    label.resize(20, 20);
    label.setStyleSheet(QStringLiteral("QLabel { background: blue; }"
                                       "QLabel[showBorder=true] { background: red; }"));
    Utils::setHideBorder(&label, true);
    // The property holds the opposite of the argument: hiding the border sets showBorder to false,
    // and the red rule does not match.
    QCOMPARE(label.property("showBorder").toBool(), false);
    QCOMPARE(centre(&label), QColor(Qt::blue));

    Utils::setHideBorder(&label, false);
    QCOMPARE(label.property("showBorder").toBool(), true);
    QCOMPARE(centre(&label), QColor(Qt::blue)); // not polished again yet
    // A style sheet does not look at a dynamic property again when it changes; the new rule
    // applies only after the widget is polished again.
    Utils::repolish(&label);
    QCOMPARE(centre(&label), QColor(Qt::red));
}

void TestUtilsStyle::vipLabel_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("svip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");
    QTest::newRow("vip") << true << false << "VIP" << QColor(Qt::red);
    QTest::newRow("svip") << true << true << "SVIP" << QColor(Qt::yellow);
    // A hidden label still gets its text and height checked. The background is left invalid
    // because that row skips the pixel check.
    QTest::newRow("none") << false << false << "VIP" << QColor();
}

void TestUtilsStyle::vipLabel()
{
    QFETCH(bool, visible);
    QFETCH(bool, svip);
    QFETCH(QString, text);
    QFETCH(QColor, background);
    SkinManager::loadSkins();
    QWidget card;
    auto *label = new QLabel(&card);
    // The sheet goes on the parent, and the label takes its rules from there as a child.
    Utils::loadQss(&card, QStringLiteral("main.qss"));
    // A child counts as visible only while its parent is shown, so without this the visible rows
    // would fail.
    card.show();
    // Start from the other look, as a reused list row does.
    Utils::setVipLabel(label, true, !svip);
    Utils::setVipLabel(label, visible, svip);

    QCOMPARE(label->isVisible(), visible);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->height(), 14);
    QCOMPARE(label->property("vipLabel").toBool(), visible);
    QCOMPARE(label->property("svip").toBool(), svip);
    if (visible) {
        const QImage image = label->grab().toImage();
        // A pixel inside the rounded badge but clear of its text.
        QCOMPARE(image.pixelColor(image.width() / 2, 1), background);
    }
}

PN_TEST_MAIN(TestUtilsStyle)
#include "tst_utils_style.moc"
