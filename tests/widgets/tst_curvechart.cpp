/*
 * Checks CurveChartView from the outside: it feeds the widget points and mouse moves, then judges
 * it by the pixels it draws. Most tests set up a state, grab the widget, change one thing and
 * require the second image to be equal to or different from the first. Widgets that are compared
 * therefore need the same size, and a hover has to be sent after the points it should hit. The
 * helpers build the points, send the move and turn the widget into an image.
 */
#include "tests/support/testworld.h"
#include "widgets/curvechartview.h"

#include <QApplication>
#include <QtTest>

namespace {

// Each label is the index padded to two digits, so index 3 becomes "03". The last field stays
// empty, which the tip test relies on. An empty list gives no points.
QList<ChartPoint> pointsOf(const QList<qint64> &values)
{
    QList<ChartPoint> pts;
    for (int i = 0; i < values.size(); ++i)
        pts.append({QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), values[i], QString()});
    return pts;
}

QImage grabChart(CurveChartView &chart)
{
    // Image equality also looks at the pixel format, so all grabs are brought to one format
    // without alpha.
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The value labels live left of x = 30; the curve starts further right.
QImage valueLabels(CurveChartView &chart)
{
    return grabChart(chart).copy(0, 0, 30, chart.height());
}

void hover(CurveChartView &chart, QPoint at)
{
    // No button is pressed, so this is a plain hover. sendEvent delivers at once, so the widget
    // has handled the move when the helper returns.
    QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
}

int darkPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 20)
                ++n;
    return n;
}

} // namespace

class TestCurveChart : public QObject
{
    Q_OBJECT
private slots:
    // The scale's top value decides the five labels: equal tops draw equal labels.
    void topValue_data()
    {
        // A row passes when values and sameScaleAs give identical labels and otherScale gives
        // different ones.
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QList<qint64>>("sameScaleAs");
        QTest::addColumn<QList<qint64>>("otherScale");
        // A chart without points must show the same scale as one whose values stay below 50.
        QTest::newRow("small values top at 50")
            << QList<qint64>{3, 12, 49} << QList<qint64>{} << QList<qint64>{60};
        QTest::newRow("1234 rounds up to 2000")
            << QList<qint64>{1234, 5} << QList<qint64>{2000} << QList<qint64>{3000};
        // An exact thousand is not pushed up a step: 2500 rounds up to the same 3000, while 3001
        // must leave that scale.
        QTest::newRow("3000 stays 3000")
            << QList<qint64>{3000} << QList<qint64>{2500, 1} << QList<qint64>{3001};
        QTest::newRow("up to 1000 unrounded")
            << QList<qint64>{700} << QList<qint64>{700, 2} << QList<qint64>{1000};
    }
    void topValue()
    {
        QFETCH(QList<qint64>, values);
        QFETCH(QList<qint64>, sameScaleAs);
        QFETCH(QList<qint64>, otherScale);
        // The first chart gets its points from the constructor and the others from setPoints, so
        // both ways must lead to the same scale.
        CurveChartView a(nullptr, pointsOf(values)), b, c;
        b.setPoints(pointsOf(sameScaleAs));
        c.setPoints(pointsOf(otherScale));
        for (CurveChartView *w : {&a, &b, &c})
            w->resize(400, 200);
        QCOMPARE(valueLabels(a), valueLabels(b));
        QVERIFY(valueLabels(a) != valueLabels(c));
    }

    void noPointsIgnoresHover()
    {
        CurveChartView chart;
        chart.resize(300, 150);
        const QImage before = grabChart(chart);
        hover(chart, QPoint(150, 60));
        QCOMPARE(grabChart(chart), before);
        // The same position that did nothing on the empty chart must now raise a tip.
        chart.setPoints(pointsOf({10, 20, 30}));
        hover(chart, QPoint(150, 60));
        QVERIFY(darkPixels(grabChart(chart)) > 1000); // the black tip
    }

    void hoverOutsideEverySlotClearsTheTip()
    {
        CurveChartView chart(nullptr, pointsOf({10, 20, 30}));
        chart.resize(300, 150);
        const QImage plain = grabChart(chart);
        hover(chart, QPoint(150, 60));
        QVERIFY(grabChart(chart) != plain);
        // x = 299 is the last pixel column, right of the last point's slot.
        hover(chart, QPoint(299, 60));
        QCOMPARE(grabChart(chart), plain);
    }

    void axisInterval()
    {
        // Parentheses matter here: this is thirty values of 10, while braces would make a list of
        // the two values 30 and 10.
        QList<qint64> values(30, 10);
        CurveChartView chart(nullptr, pointsOf(values));
        chart.resize(600, 150);
        const QImage every5 = grabChart(chart);
        // Zero and negative intervals must leave the default in force. The later change to 10
        // proves that the setter does have an effect on the drawing.
        chart.setXAxisInterval(0);
        chart.setXAxisInterval(-3);
        chart.update();
        QCOMPARE(grabChart(chart), every5);
        chart.setXAxisInterval(10);
        QVERIFY(grabChart(chart) != every5);
    }

    void tipShowsTitleOrLabel()
    {
        QList<ChartPoint> titled = pointsOf({10, 20});
        QList<ChartPoint> same = titled;
        // Writing to titled detaches it from same, whose title stays empty. A title equal to the
        // label must draw the same tip as no title at all.
        titled[0].title = titled[0].label;
        CurveChartView a(nullptr, titled), b(nullptr, same);
        a.resize(300, 150);
        b.resize(300, 150);
        hover(a, QPoint(90, 60));
        hover(b, QPoint(90, 60));
        QCOMPARE(grabChart(a), grabChart(b));
        titled[0].title = QStringLiteral("8点-9点");
        a.setPoints(titled);
        hover(a, QPoint(90, 60));
        QVERIFY(grabChart(a) != grabChart(b));
    }
};

PN_TEST_MAIN(TestCurveChart)
#include "tst_curvechart.moc"
