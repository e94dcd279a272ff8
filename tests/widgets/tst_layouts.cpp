/*
 * Tests layouts and small text widgets by the geometry and pixels they produce. The flow tests
 * call setGeometry directly and read the positions back, so they need neither a shown window nor
 * an event loop. The text tests avoid fixed line heights: they take them from the font's metrics
 * or count dark pixels in a grab. The width and height tests check that limits follow the content
 * and stop at the bounds that were set.
 */
#include "tests/support/testworld.h"
#include "widgets/adaptiveheightplainedit.h"
#include "widgets/autominwidthlayout.h"
#include "widgets/customline.h"
#include "widgets/elidedlabel.h"
#include "widgets/flowlayout.h"
#include "widgets/flowwidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QtTest>

namespace {

// The box has no parent, so it belongs to the caller until it is added to a layout. Its fixed size
// keeps a layout from stretching or shrinking it.
QWidget *fixedBox(int w, int h)
{
    auto *box = new QWidget;
    box->setFixedSize(w, h);
    return box;
}

// Columns of dark pixels in a label grab: how far its text reaches.
int textRight(QWidget &w)
{
    const QImage img = w.grab().toImage();
    // -1 means that no dark pixel was found.
    int right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                right = qMax(right, x);
    return right;
}

// Counts pixel rows that contain text, not lines of text. The break makes a row count once however
// many dark pixels it has.
int textRows(QWidget &w)
{
    const QImage img = w.grab().toImage();
    int rows = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                ++rows;
                break;
            }
    return rows;
}

} // namespace

class TestLayouts : public QObject
{
    Q_OBJECT
private slots:
    void flowRows_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        // 100 + 10 + 100 = 210 fits into 250, but a third box would end at 320. The second row
        // starts at 30 + 10 = 40 and ends at 70.
        QTest::newRow("two in the first row, one in the second")
            << QList<int>{100, 100, 100} << 250 << QList<QPoint>{{0, 0}, {110, 0}, {0, 40}} << 70;
        QTest::newRow("all in one row")
            << QList<int>{50, 50, 50} << 250 << QList<QPoint>{{0, 0}, {60, 0}, {120, 0}} << 30;
        // The 400 wide box doesn't fit at all, yet it is placed and pushes the next one down: 80 +
        // 30 = 110.
        QTest::newRow("too wide an item gets a row of its own")
            << QList<int>{50, 400, 50} << 250 << QList<QPoint>{{0, 0}, {0, 40}, {0, 80}} << 110;
    }
    void flowRows()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, areaWidth);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QWidget host;
        auto *flow = new FlowLayout(&host, 0, 10, 10);
        QList<QWidget *> boxes;
        for (int w : widths) {
            boxes << fixedBox(w, 30);
            flow->addWidget(boxes.last());
        }
        // The height is asked for before anything is placed, and it must agree with the positions
        // setGeometry then gives.
        QCOMPARE(flow->heightForWidth(areaWidth), height);
        flow->setGeometry(QRect(0, 0, areaWidth, 300));
        for (int i = 0; i < boxes.size(); ++i)
            QCOMPARE(boxes[i]->pos(), positions[i]);
        QCOMPARE(boxes[1]->width(), widths[1]); // never shrunk
    }

    void flowMarginsAndSpacing()
    {
        QWidget host;
        auto *flow = new FlowLayout(&host, 7, 3, 4);
        QCOMPARE(flow->contentsMargins(), QMargins(7, 7, 7, 7));
        QCOMPARE(flow->horizontalSpacing(), 3);
        QCOMPARE(flow->verticalSpacing(), 4);
        QWidget *a = fixedBox(40, 20);
        QWidget *b = fixedBox(40, 20);
        flow->addWidget(a);
        flow->addWidget(b);
        // The margins leave 80 - 14 = 66 pixels, too few for 40 + 3 + 40 = 83. So b wraps to y = 7
        // + 20 + 4 = 31.
        flow->setGeometry(QRect(0, 0, 80, 100));
        QCOMPARE(a->pos(), QPoint(7, 7));
        QCOMPARE(b->pos(), QPoint(7, 31));
        QCOMPARE(flow->heightForWidth(80), 7 + 20 + 4 + 20 + 7);
        // The minimum is the largest single item plus the margins, because the items can always
        // wrap.
        QCOMPARE(flow->minimumSize(), QSize(40 + 14, 20 + 14));
        // Indexes out of range give null, at the end as well as below zero.
        QVERIFY(!flow->itemAt(2));
        QVERIFY(!flow->takeAt(-1));
        // takeAt passes the item to the caller, who deletes it. The widget itself stays with its
        // parent.
        QLayoutItem *taken = flow->takeAt(0);
        QCOMPARE(taken->widget(), a);
        delete taken;
        QCOMPARE(flow->count(), 1);
    }

    // Without spacings of its own the layout asks the environment; the result
    // is a real gap, never a negative overlap.
    void flowSpacingFromTheStyle()
    {
        FlowWidget widget;
        FlowLayout *flow = widget.getFlowLayout();
        flow->setContentsMargins(0, 0, 0, 0);
        auto *a = new QPushButton(QStringLiteral("甲"));
        auto *b = new QPushButton(QStringLiteral("乙"));
        widget.addWidget(a);
        widget.addWidget(b);
        // At 1000 pixels both buttons share a row, so the distance between them is the horizontal
        // gap.
        flow->setGeometry(QRect(0, 0, 1000, 100));
        QVERIFY(b->x() >= a->x() + a->sizeHint().width());
        flow->setHorizontalSpacing(25);
        // The new spacing shows in the positions after another layout pass.
        flow->setGeometry(QRect(0, 0, 1000, 100));
        QCOMPARE(b->x(), a->sizeHint().width() + 25);
        QCOMPARE(a->parentWidget(), &widget);
    }

    void autoMinWidth()
    {
        AutoMinWidthLayout strip;
        auto *layout = new QHBoxLayout(&strip);
        layout->setSpacing(5);
        layout->setContentsMargins(9, 9, 9, 9);
        auto *a = new QWidget;
        a->setMinimumWidth(20);
        a->setMaximumWidth(100);
        auto *b = new QWidget;
        b->setMinimumWidth(30);
        b->setMaximumWidth(200);
        layout->addWidget(a);
        layout->addWidget(b);
        layout->addStretch();
        strip.updateMinMaxWidth();
        // Minimum widths plus spacing: 20 + 30 + 2 * 5 = 60. The stretch counts as a third item
        // and brings the second gap, while the margins are left out. The maximum is 100 + 200 + 10
        // = 310.
        QCOMPARE(strip.minimumWidth(), 60);
        QCOMPARE(strip.maximumWidth(), 310);
        // A hidden widget drops out together with its gap: 20 + 5 = 25 and 100 + 5 = 105. The
        // strip is never shown, so what counts is being hidden explicitly, not being visible on
        // screen.
        b->hide();
        strip.updateMinMaxWidth();
        QCOMPARE(strip.minimumWidth(), 25);
        QCOMPARE(strip.maximumWidth(), 105);
        // One unlimited widget makes the strip unlimited, and the sum must not go past Qt's
        // maximum.
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        b->show();
        strip.updateMinMaxWidth();
        QCOMPARE(strip.maximumWidth(), QWIDGETSIZE_MAX);
    }

    void elidedLabel()
    {
        const QString longText =
            QStringLiteral("这是一段很长很长的文字，放不下的部分应当被省略号代替才对");
        ElidedLabel label;
        // textRight and textRows look for dark pixels, so the text must be black on white whatever
        // the theme.
        QPalette pal = label.palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::Window, Qt::white);
        label.setPalette(pal);
        label.setAutoFillBackground(true);
        label.setText(longText);
        label.resize(120, 20);
        // Cut at the right, never drawn past the label.
        QVERIFY(textRight(label) < 120);
        // Text must reach past column 80, so a label that draws little more than the ellipsis
        // fails.
        QVERIFY(textRight(label) > 80);
        QCOMPARE(textRows(label) <= QFontMetrics(label.font()).height(), true);

        const int oneLine = textRows(label);
        label.setWordWrap(true);
        label.resize(120, 2 * QFontMetrics(label.font()).lineSpacing() + 2);
        QVERIFY(textRows(label) > oneLine + 4); // a second line of text
        // Eliding affects the drawing alone; text() still returns the full string.
        QCOMPARE(label.text(), longText);
    }

    void adaptiveHeight()
    {
        AdaptiveHeightPlainEdit edit;
        edit.setMinimumHeight(20);
        edit.setMaximumHeight(80);
        edit.resize(200, 30);
        edit.setPlainText(QStringLiteral("one"));
        // The height is read straight after setPlainText, so the edit has to resize itself at
        // once, not in a later event.
        const int one = edit.height();
        QVERIFY(one >= 20);
        edit.setPlainText(QStringLiteral("one\ntwo"));
        const int two = edit.height();
        const int line = QFontMetrics(edit.font()).lineSpacing();
        // A second line adds one line spacing, give or take three pixels.
        QVERIFY2(qAbs(two - one - line) <= 3,
                 qPrintable(QStringLiteral("%1 %2").arg(one).arg(two)));
        edit.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
        // Ten lines would need more room, so the height stops at the maximum.
        QCOMPARE(edit.height(), 80);
        edit.setPlainText(QString());
        QVERIFY(edit.height() >= 20);
    }

    void customLineIsPlain()
    {
        CustomLine line;
        QCOMPARE(line.frameShadow(), QFrame::Plain);
    }
};

PN_TEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
