/*
 * Checks two widget bases by showing and rendering real widgets: one sets itself up once at its
 * first show, the other paints an icon and a text while its empty state is on. Small subclasses
 * expose the init flag, count setups and override the close question. The painting tests grab a
 * widget into an image, then compare whole images or count pixels near an expected colour. Images
 * are compared only between widgets resized to the same 300 by 200, since a different size alone
 * would make them unequal.
 */
#include "tests/support/testworld.h"
#include "widgets/emptywidget.h"
#include "widgets/initwidget.h"

#include <QApplication>
#include <QtTest>

namespace {

// Makes the init flag readable from the tests through the using declaration and records how often,
// and in which state, init() runs.
class CountingPage : public InitWidget
{
public:
    using InitWidget::getIsInit;
    int initCalls = 0;
    bool initSawFlag = false;
    bool showInsideInit = false;

protected:
    void init() override
    {
        ++initCalls;
        // Records the flag as init() sees it: it has to be set before the call, since that is what
        // stops a nested show from running init() again.
        initSawFlag = getIsInit();
        // A page that shows itself (or a child) while setting up must not
        // set itself up twice.
        if (showInsideInit) {
            // hide() has to come first: show() on a visible widget does nothing, so without it no
            // second show event would arrive inside init().
            hide();
            show();
        }
    }
};

// Overrides the default answer, so that a call through an InitWidget reference shows whether the
// method is dispatched virtually.
class RefusingPage : public InitWidget
{
public:
    bool requireClose() override { return false; }
};

// Counts the pixels near a colour inside a rectangle of an image.
int countNear(const QImage &img, const QRect &rect, const QColor &target, int tolerance = 40)
{
    int n = 0;
    // Clipping keeps pixelColor() inside the image; a rectangle wholly outside it becomes empty,
    // the loops do not run and the count is 0.
    const QRect r = rect.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Drawn at half opacity over a white background: compare the hue
            // channel that distinguishes the colours.
            if (qAbs(c.red() - target.red()) <= tolerance &&
                qAbs(c.green() - target.green()) <= tolerance &&
                qAbs(c.blue() - target.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Converting to RGB32 gives every grab one format without alpha, so image comparison depends on
// size and visible colour only.
QImage grabEmpty(EmptyWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPageBases : public QObject
{
    Q_OBJECT
private slots:
    void initRunsOnceOnFirstShow_data()
    {
        QTest::addColumn<bool>("showInsideInit");
        QTest::newRow("plain") << false;
        QTest::newRow("shows itself inside init") << true;
    }
    void initRunsOnceOnFirstShow()
    {
        QFETCH(bool, showInsideInit);
        CountingPage page;
        page.showInsideInit = showInsideInit;
        QVERIFY(!page.getIsInit());
        QCOMPARE(page.initCalls, 0);

        page.show();
        QCOMPARE(page.initCalls, 1);
        QVERIFY(page.initSawFlag);
        QVERIFY(page.getIsInit());

        // Sends a second show event to a page already set up; the count must stay at 1.
        page.hide();
        page.show();
        QCOMPARE(page.initCalls, 1);
    }

    void initWaitsForAHiddenChildToShow()
    {
        QWidget window;
        auto *page = new CountingPage;
        page->setParent(&window);
        // The explicit hide matters: a child not hidden by a call of its own would be shown
        // together with the window, and init() would run too early.
        page->hide();
        window.show();
        QCOMPARE(page->initCalls, 0);
        page->show();
        QCOMPARE(page->initCalls, 1);
    }

    void requireCloseDefaultsToTrue()
    {
        InitWidget base;
        RefusingPage refusing;
        QVERIFY(base.requireClose());
        QVERIFY(!static_cast<InitWidget &>(refusing).requireClose());
    }

    void emptyStateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sameAs");
        QTest::newRow("empty text draws the default") << QString() << QStringLiteral("暂无数据");
        QTest::newRow("own text") << QStringLiteral("暂无书籍") << QStringLiteral("暂无书籍");
    }
    void emptyStateText()
    {
        QFETCH(QString, text);
        QFETCH(QString, sameAs);
        EmptyWidget a, b, other;
        for (EmptyWidget *w : {&a, &b, &other})
            w->resize(300, 200);
        a.showEmpty(true, text);
        b.showEmpty(true, sameAs);
        other.showEmpty(true, QStringLiteral("完全不同的文字"));
        QCOMPARE(grabEmpty(a), grabEmpty(b));
        QVERIFY(grabEmpty(a) != grabEmpty(other));
    }

    void emptyStateOffDrawsNothing()
    {
        EmptyWidget plain, shown;
        plain.resize(300, 200);
        shown.resize(300, 200);
        // The reference is a widget whose empty state was never turned on.
        const QImage before = grabEmpty(plain);
        shown.showEmpty(true, QString());
        QVERIFY(grabEmpty(shown) != before);
        // A text passed along with false must not be drawn, and nothing of the earlier empty state
        // may remain.
        shown.showEmpty(false, QStringLiteral("暂无书籍"));
        QCOMPARE(grabEmpty(shown), before);
    }

    // The icon is drawn in the palette's Text colour and follows a change of
    // it; the text keeps the widget's foreground colour.
    void emptyIconFollowsPalette()
    {
        EmptyWidget w;
        w.resize(300, 200);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, Qt::white);
        // Text and WindowText get different colours, so the pixels tell which role painted the
        // icon and which the text.
        pal.setColor(QPalette::WindowText, Qt::blue);
        pal.setColor(QPalette::Text, Qt::red);
        w.setPalette(pal);
        w.setAutoFillBackground(true);
        w.showEmpty(true, QString());

        const QRect r = w.contentsRect();
        // With contents filling 300 by 200, right() is 299 and bottom() 199, so the centre is
        // (149, 99). The icon area then starts at (133, 67) and ends at row 98, and the text area
        // starts at (109, 101), so the two do not overlap.
        const int cx = r.right() / 2, cy = r.bottom() / 2;
        const QRect iconArea(cx - 16, cy - 32, 32, 32);
        const QRect textArea(cx - 40, cy + 2, 80, 18);
        // Half opacity over white.
        const QColor halfRed(255, 128, 128), halfGreen(128, 192, 128), halfBlue(128, 128, 255);

        QImage img = grabEmpty(w);
        QVERIFY(countNear(img, iconArea, halfRed) > 20);
        QCOMPARE(countNear(img, iconArea, halfBlue), 0);
        // The wider tolerance admits the paler edges of thin glyphs. White still does not count:
        // it differs from halfBlue by 127 in red and green.
        QVERIFY(countNear(img, textArea, halfBlue, 60) > 5);

        // At half opacity over white this gives about (128, 192, 128), which is 127 away from
        // halfRed in red, so no pixel can count as both.
        pal.setColor(QPalette::Text, QColor(0, 128, 0));
        w.setPalette(pal);
        img = grabEmpty(w);
        QCOMPARE(countNear(img, iconArea, halfRed), 0);
        QVERIFY(countNear(img, iconArea, halfGreen) > 20);
    }
};

PN_TEST_MAIN(TestPageBases)
#include "tst_pagebases.moc"
