/*
 * Checks icon buttons, a label, a switch-like check box and two text buttons by the pixels they
 * produce. Icon tests set palette and state colours, load a one-colour picture, then read the
 * centre pixel of the resulting icon. No widget is shown: a test either flushes the icon with a
 * hand-made style option or calls grab(), which forces a paint and with it any work put off until
 * then. Drawing tests search the grabbed image for red or dark pixels, and click tests send mouse
 * events and count signals.
 */
#include "tests/support/testworld.h"
#include "widgets/customcheckbox.h"
#include "widgets/opacitybutton.h"
#include "widgets/rotatebutton.h"
#include "widgets/svglabel.h"
#include "widgets/svgpushbutton.h"
#include "widgets/svgtoolbutton.h"

#include <QApplication>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QtTest>

namespace {

// The picture's own colour is #333333, as replaceStrAbsentKeepsDrawnColour() expects, so any other
// colour read from an icon comes from recolouring.
const QString kSquare = QStringLiteral(":/test/square.svg");
const QColor kNormal(0, 0, 255);

QColor centreOf(const QPixmap &pm)
{
    // A missing picture gives an invalid colour, which equals none of the expected ones, so the
    // comparison fails instead of reading outside an image.
    if (pm.isNull())
        return QColor();
    const QImage img = pm.toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// The colour the button's current icon shows for a mode and check state.
QColor iconColour(const QAbstractButton &b, QIcon::Mode mode = QIcon::Normal,
                  QIcon::State state = QIcon::Off)
{
    return centreOf(b.icon().pixmap(b.iconSize(), mode, state));
}

// Active and Inactive get the same colour, so the result does not depend on whether the window has
// focus. Disabled gets a grey of its own to tell it apart.
template <class Button> void preparePalette(Button &b, const QColor &normal)
{
    QPalette pal = b.palette();
    pal.setColor(QPalette::Active, QPalette::ButtonText, normal);
    pal.setColor(QPalette::Inactive, QPalette::ButtonText, normal);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    b.setPalette(pal);
}

// Flushes a button's icon for a state, as a list delegate does.
void flushFor(SvgPushButton &b, QStyle::State extra)
{
    QStyleOptionButton opt;
    opt.initFrom(&b);
    // initFrom() copies the hover state of the real widget. Clearing it keeps the pointer's
    // position out of the test, so hover is present only when extra asks for it.
    opt.state &= ~QStyle::State_MouseOver;
    opt.state |= extra;
    b.flushIcon(&opt);
}
void flushFor(SvgToolButton &b, QStyle::State extra)
{
    QStyleOptionToolButton opt;
    opt.initFrom(&b);
    opt.state &= ~QStyle::State_MouseOver;
    opt.state |= extra;
    b.flushIcon(&opt);
}

// Unites the 1 by 1 rectangles of all matching pixels. With no match the result stays a null
// rectangle, which isValid() reports as false; the tests use that to prove that nothing was drawn.
QRect boundsOf(const QImage &img, const std::function<bool(const QColor &)> &match)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (match(img.pixelColor(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

// The limits leave room for blended edge pixels while rejecting white, grey and black.
bool isRed(const QColor &c)
{
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}

bool isDark(const QColor &c)
{
    return c.lightness() < 100;
}

} // namespace

class TestSvgControls : public QObject
{
    Q_OBJECT

    template <class Button> void checkStateIcon()
    {
        QFETCH(QColor, hover);
        QFETCH(QColor, pressed);
        QFETCH(QColor, checked);
        QFETCH(int, state);
        QFETCH(QColor, expected);

        Button b;
        b.setIconSize(QSize(16, 16));
        preparePalette(b, kNormal);
        b.setCheckable(true);
        b.setHoverColor(hover);
        b.setPressedColor(pressed);
        b.setCheckedColor(checked);
        b.setSvgFile(kSquare);
        // The check bit in the row also sets the real button and picks the icon state to read. For
        // "checked wins over hover" the button is checked, QIcon::On is read and green is
        // expected; reading Off would look at another picture.
        const bool on = state & QStyle::State_On;
        b.setChecked(on);
        flushFor(b, QStyle::State(state));
        QCOMPARE(iconColour(b, QIcon::Normal, on ? QIcon::On : QIcon::Off), expected);
    }

private slots:
    void stateIcon_data()
    {
        QTest::addColumn<QColor>("hover");
        QTest::addColumn<QColor>("pressed");
        QTest::addColumn<QColor>("checked");
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("expected");
        // none is an invalid QColor and stands for a state colour that is not set.
        const QColor red(255, 0, 0), green(0, 255, 0), magenta(255, 0, 255), none;
        const int over = QStyle::State_MouseOver, on = QStyle::State_On,
                  down = QStyle::State_Sunken;
        QTest::newRow("normal") << red << magenta << green << 0 << kNormal;
        QTest::newRow("hover without colour") << none << none << none << over << kNormal;
        QTest::newRow("hover") << red << none << none << over << red;
        QTest::newRow("checked wins over hover") << red << none << green << (over | on) << green;
        // A checked button without a checked colour falls back to the normal colour, not to the
        // hover colour, even with the pointer over it.
        QTest::newRow("checked without colour") << red << none << none << (over | on) << kNormal;
        QTest::newRow("pressed") << red << magenta << none << (over | down) << magenta;
        QTest::newRow("pressed without colour") << none << none << none << down << kNormal;
    }
    void stateIcon() { checkStateIcon<SvgPushButton>(); }
    void toolStateIcon_data() { stateIcon_data(); }
    void toolStateIcon() { checkStateIcon<SvgToolButton>(); }

    void stateColourTurnedInvalidDropsItsPicture()
    {
        SvgPushButton b;
        preparePalette(b, kNormal);
        b.setCheckable(true);
        b.setChecked(true);
        b.setCheckedColor(Qt::green);
        b.setSvgFile(kSquare);
        // This first flush puts a green picture into the icon's On state. Without it the later
        // check could not tell a dropped picture from one that never existed.
        flushFor(b, QStyle::State_On);
        QCOMPARE(iconColour(b, QIcon::Normal, QIcon::On), QColor(Qt::green));
        b.setCheckedColor(QColor());
        flushFor(b, QStyle::State_On);
        QCOMPARE(iconColour(b, QIcon::Normal, QIcon::On), kNormal);
    }

    void disabledIconUsesDisabledColour()
    {
        SvgToolButton b;
        preparePalette(b, kNormal);
        b.setSvgFile(kSquare);
        // The button stays enabled and is not flushed: the disabled picture must be in the icon as
        // soon as the file is set.
        QCOMPARE(iconColour(b, QIcon::Disabled), QColor(128, 128, 128));
    }

    void paletteChangeRecoloursAtNextPaint()
    {
        SvgPushButton push;
        SvgToolButton tool;
        SvgLabel label;
        preparePalette(push, kNormal);
        preparePalette(tool, kNormal);
        preparePalette(label, kNormal);
        push.setSvgFile(kSquare);
        tool.setSvgFile(kSquare);
        label.setSvgFile(kSquare);
        QCOMPARE(iconColour(push), kNormal);
        QCOMPARE(centreOf(label.pixmap()), kNormal);

        const QColor skin(0, 128, 0);
        preparePalette(push, skin);
        preparePalette(tool, skin);
        preparePalette(label, skin);
        // The icons are read only after a paint, because a palette change is required to show in
        // them by the next paint, not at once.
        push.grab();
        tool.grab();
        label.grab();
        QCOMPARE(iconColour(push), skin);
        QCOMPARE(iconColour(tool), skin);
        QCOMPARE(centreOf(label.pixmap()), skin);
    }

    void missingFileShowsOnceReadable()
    {
        const QString path = TestWorld::instance()->path(QStringLiteral("later.svg"));
        // The file must be absent at the start; a leftover would also make the later QFile::copy()
        // fail, as it does not overwrite.
        QFile::remove(path);
        SvgPushButton b;
        preparePalette(b, kNormal);
        // A readable picture is loaded first, so the null icon below proves that setting an
        // unreadable path clears the old one.
        b.setSvgFile(kSquare);
        QVERIFY(!b.icon().isNull());
        b.setSvgFile(path);
        QVERIFY(b.icon().isNull());
        b.grab();
        QVERIFY(b.icon().isNull());

        QVERIFY(QFile::copy(kSquare, path));
        // The path is not set again: painting alone has to retry the file and fill the icon.
        b.grab();
        QCOMPARE(iconColour(b), kNormal);
    }

    void replaceStrAbsentKeepsDrawnColour()
    {
        SvgToolButton b;
        preparePalette(b, kNormal);
        b.setSvgFile(kSquare);
        // This string does not occur in the picture, so nothing is replaced and the drawn #333333
        // stays in spite of the blue palette.
        b.setReplaceStr(QStringLiteral("#abcdef"));
        b.grab();
        QCOMPARE(iconColour(b), QColor(0x33, 0x33, 0x33));
        QCOMPARE(b.getReplaceStr(), QStringLiteral("#abcdef"));
    }

    void styleSheetSetsStateColours()
    {
        SvgPushButton b;
        b.setStyleSheet(QStringLiteral("SvgPushButton { qproperty-hoverColor: #ff0000;"
                                       " qproperty-svgFile: \":/test/square.svg\"; }"));
        // Qt applies qproperty values when a widget is polished, which normally happens at its
        // first show; this widget is not shown, so it is forced here.
        b.ensurePolished();
        QCOMPARE(b.getHoverColor(), QColor(255, 0, 0));
        QCOMPARE(b.getSvgFile(), kSquare);
    }

    // A click leaves no button looking or reporting pressed.
    void releaseLiftsTheButton()
    {
        SvgPushButton push;
        SvgToolButton tool;
        CustomCheckBox check(QStringLiteral("开关"));
        for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{&push, &tool, &check}) {
            b->resize(80, 30);
            QSignalSpy clicked(b, &QAbstractButton::clicked);
            // Press and release are sent separately so that the down state can be read between
            // them.
            QTest::mousePress(b, Qt::LeftButton);
            QVERIFY(b->isDown());
            QTest::mouseRelease(b, Qt::LeftButton);
            QVERIFY2(!b->isDown(), b->metaObject()->className());
            QCOMPARE(clicked.count(), 1);
        }
    }

    void checkBoxTogglesOnAnyRelease()
    {
        CustomCheckBox check(QStringLiteral("开关"));
        check.resize(120, 30);
        QSignalSpy clicked(&check, &QAbstractButton::clicked);
        // A plain QAbstractButton ignores the right button; this check box toggles on it too and
        // reports the new state in clicked().
        QTest::mouseClick(&check, Qt::RightButton);
        QVERIFY(check.isChecked());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toBool(), true);
        QTest::mouseClick(&check, Qt::LeftButton);
        QVERIFY(!check.isChecked());
        QCOMPARE(clicked.at(1).at(0).toBool(), false);
    }

    // Unchecked: faint knob at the left; checked: opaque knob at the right.
    void checkBoxDrawsSwitch()
    {
        CustomCheckBox check;
        check.resize(120, 30);
        QPalette pal = check.palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::Window, Qt::white);
        check.setPalette(pal);
        check.setAutoFillBackground(true);
        // Shrunk rect (5,5)-(114,24); track from x 80, h = 10.
        const QPoint leftKnob(90, 15), rightKnob(104, 15);
        QImage img = check.grab().toImage();
        QVERIFY(img.pixelColor(leftKnob).lightness() > 200);
        // The upper limit tells the faint knob from bare white, whose lightness is 255; the lower
        // one tells it from the opaque black knob.
        QVERIFY(img.pixelColor(leftKnob).lightness() < 250);
        QVERIFY(img.pixelColor(rightKnob).lightness() > 200);

        check.setChecked(true);
        img = check.grab().toImage();
        QVERIFY(img.pixelColor(rightKnob).lightness() < 30);
        QVERIFY(img.pixelColor(leftKnob).lightness() > 200);
    }

    void redPoint_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("maxWidth");
        // Font of 15 px: badge font 12 px, badge at least 14 wide.
        QTest::newRow("dot") << 0 << 3 << 6;
        // A single digit fits the minimum width of 14, with one pixel allowed either way; three
        // digits have to stretch the badge beyond it.
        QTest::newRow("one digit") << 7 << 13 << 15;
        QTest::newRow("three digits") << 123 << 20 << 40;
    }
    void redPoint()
    {
        QFETCH(int, count);
        QFETCH(int, minWidth);
        QFETCH(int, maxWidth);
        SvgPushButton b;
        QFont f = b.font();
        // A pixel size fixes the font height whatever the screen resolution, so the width limits
        // in the rows hold.
        f.setPixelSize(15);
        b.setFont(f);
        b.resize(80, 40);
        b.setShowRedPoint(true, count);
        QVERIFY(b.isShowRedPoint());
        // The button has no text and no icon, so the red pixels found are those of the badge.
        const QRect red = boundsOf(b.grab().toImage(), isRed);
        QVERIFY(red.isValid());
        QVERIFY2(red.width() >= minWidth && red.width() <= maxWidth,
                 qPrintable(QString::number(red.width())));
        QVERIFY(red.left() <= 4);

        b.setShowRedPoint(false);
        QVERIFY(!boundsOf(b.grab().toImage(), isRed).isValid());
    }

    void labelClickNeedsOnlyAPress_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::newRow("inside") << Qt::LeftButton << QPoint(10, 10);
        // Far outside the 50 by 30 label: the click counts although the pointer has left it.
        QTest::newRow("outside") << Qt::LeftButton << QPoint(500, 500);
        QTest::newRow("right button") << Qt::RightButton << QPoint(10, 10);
    }
    void labelClickNeedsOnlyAPress()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, releaseAt);
        SvgLabel label;
        label.resize(50, 30);
        QSignalSpy spy(&label, &SvgLabel::onClick);
        // A release with no press before it must not emit; the pair that follows must emit exactly
        // once.
        QTest::mouseRelease(&label, button, {}, QPoint(10, 10));
        QCOMPARE(spy.count(), 0);
        QTest::mousePress(&label, button, {}, QPoint(10, 10));
        QTest::mouseRelease(&label, button, {}, releaseAt);
        QCOMPARE(spy.count(), 1);
    }

    void labelWithoutPictureKeepsText()
    {
        SvgLabel label;
        label.setText(QStringLiteral("彩虹"));
        label.setShowRainbowColor(true);
        label.resize(100, 30);
        // Painting runs the rainbow drawing, which must leave the stored text as it was.
        label.grab();
        QCOMPARE(label.text(), QStringLiteral("彩虹"));
        QVERIFY(label.getShowRainbowColor());
    }

    void rotateButtonTurnsItsText()
    {
        RotateButton b;
        QCOMPARE(b.rotate(), -90.0);
        // Eight wide letters in a row are much wider than tall, so a height over twice the width
        // is possible only if the text is turned.
        b.setText(QStringLiteral("WWWWWWWW"));
        b.resize(40, 160);
        const QRect text = boundsOf(b.grab().toImage(), isDark);
        QVERIFY(text.isValid());
        QVERIFY2(text.height() > 2 * text.width(),
                 qPrintable(QStringLiteral("%1x%2").arg(text.width()).arg(text.height())));
    }

    void opacityButtonFades()
    {
        QWidget host;
        host.resize(100, 40);
        auto *b = new OpacityButton(QStringLiteral("淡"), &host);
        b->resize(100, 40);
        // Taken before the opacity changes, at the same size, so a difference between the two
        // images comes from the fading.
        const QImage opaque = b->grab().toImage();
        b->setOpacity(0.0);
        QCOMPARE(b->opacity(), 0.0);
        QVERIFY(b->grab().toImage() != opaque);
    }
};

PN_TEST_MAIN(TestSvgControls)
#include "tst_svgcontrols.moc"
