/*
 * Tests three picture widgets by drawing known pictures and reading pixels back at computed
 * positions. For ImageCropView the tests follow its whole path: the crop frame is placed in the
 * view, the picture is fitted to it, zoomed, dragged or turned, and the crop is taken out.
 * RoundImageView is checked for its circular clip and its click signal, ImageBackgroundWidget for
 * placement and opacity. Several tests grab the view between steps, so that it has been laid out
 * and painted before its state is read.
 */
#include "tests/support/testworld.h"
#include "widgets/imagebackgroundwidget.h"
#include "widgets/imagecropview.h"
#include "widgets/roundimageview.h"

#include <QApplication>
#include <QPainter>
#include <QtTest>

namespace {

// A picture whose left half is red and right half blue.
QPixmap halves(int w, int h)
{
    // Blue fills everything first and red then covers w / 2 columns, so an odd width leaves the
    // extra column blue.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    // Painting has to end before the image is converted to a pixmap.
    p.end();
    return QPixmap::fromImage(img);
}

// A picture where every pixel is distinct, to check crops pixel for pixel.
QPixmap gradient(int w, int h)
{
    // Red and green hold the low parts of x and y, blue packs the high parts. Pixel (299, 399)
    // becomes (43, 143, 17), as 1 * 16 + 1 = 17. Colours stay distinct up to 4096 pixels a side.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
    return QPixmap::fromImage(img);
}

// Replaces the view's picture with a green one and returns the bounding box of the bright green
// pixels. The box is null if there are none.
QRect frameOf(ImageCropView &view)
{
    // The frame is the only undarkened part of a green picture (its white
    // corner marks and faint grid aside).
    QPixmap green(2000, 2000);
    green.fill(Qt::green);
    view.setImage(green);
    const QImage img = view.grab().toImage();
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // White marks fail the red limit and darkened green fails the green limit. Gaps they
            // leave inside the frame don't matter, because the box is united from the pixels
            // around them.
            if (c.green() > 200 && c.red() < 100)
                r |= QRect(x, y, 1, 1);
        }
    return r;
}

void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // A move has no button of its own, but the left button must be listed as held for this to
    // count as a drag. The whole distance arrives in one step, and the target may lie outside the
    // widget.
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

} // namespace

class TestImageViews : public QObject
{
    Q_OBJECT
private slots:
    void cropFrame_data()
    {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("scale");
        QTest::addColumn<QRect>("frame");
        // The frame keeps its size when it fits: (400 - 120) / 2 = 140 and (300 - 160) / 2 = 70.
        QTest::newRow("room to spare: native size, centred")
            << QSize(400, 300) << QSize(120, 160) << QRect(140, 70, 120, 160);
        // The frame shrinks with its proportions kept: 100 * 160 / 120 gives 133 rows, and (300 -
        // 133) / 2 is cut to 83.
        QTest::newRow("too narrow: full width")
            << QSize(100, 300) << QSize(120, 160) << QRect(0, 83, 100, 133);
        // Here the height is the limit: 80 * 120 / 160 = 60 columns, starting at (400 - 60) / 2 =
        // 170.
        QTest::newRow("too low: full height")
            << QSize(400, 80) << QSize(120, 160) << QRect(170, 0, 60, 80);
    }
    void cropFrame()
    {
        QFETCH(QSize, view);
        QFETCH(QSize, scale);
        QFETCH(QRect, frame);
        ImageCropView v;
        v.setCropScale(scale.width(), scale.height());
        v.resize(view);
        // Frame marks and grid are drawn inside the frame; its outline is
        // what stays undarkened.
        QCOMPARE(frameOf(v), frame);
    }

    void zoomLimitsFollowThePicture()
    {
        ImageCropView v;
        v.resize(400, 300);
        // The spy must exist before the picture is set, because setting it already has to report
        // the zoom.
        QSignalSpy spy(&v, &ImageCropView::onZoomChanged);
        v.setImage(halves(800, 400)); // twice as wide as tall
        // The smallest zoom still covers the 120 x 160 frame: the width needs 120 / 800 = 0.15 and
        // the height 160 / 400 = 0.4, so the larger one counts.
        QCOMPARE(v.getMinZoom(), 160.0f / 400);
        QCOMPARE(v.getZoom(), v.getMinZoom());
        QCOMPARE(v.getDefaultZoom(), 1.0f);
        QCOMPARE(v.getMaxZoom(), 2.0f);
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().at(0).toFloat(), v.getMinZoom());

        // Requests outside the limits are clamped: 0.1 ends at 0.4 and 9 at 2.0. The last signal
        // must carry the clamped value, not the requested one.
        v.setZoom(0.1f);
        v.grab();
        QCOMPARE(v.getZoom(), v.getMinZoom());
        QCOMPARE(spy.last().at(0).toFloat(), v.getMinZoom());
        v.setZoom(9.0f);
        v.grab();
        QCOMPARE(v.getZoom(), v.getMaxZoom());
        QCOMPARE(spy.last().at(0).toFloat(), v.getMaxZoom());
        // Reset goes to the default zoom of 1.0, not to the fitted zoom the picture started with.
        v.resetZoom();
        QCOMPARE(v.getZoom(), v.getDefaultZoom());
    }

    void wheelZoomsInSteps()
    {
        ImageCropView v;
        v.resize(400, 300);
        v.setImage(halves(240, 320));
        const float before = v.getZoom();
        // An angle delta of 120 is one notch of an ordinary wheel, which must add exactly 0.03.
        QWheelEvent wheel(QPointF(200, 150), v.mapToGlobal(QPointF(200, 150)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&v, &wheel);
        QCOMPARE(v.getZoom(), before + 0.03f);
    }

    void cropOfAKnownPicture()
    {
        ImageCropView v;
        v.resize(400, 300);
        const QPixmap picture = gradient(300, 400);
        v.setImage(picture);
        v.grab(); // the picture is fitted into the frame when shown
        // Native size: the crop is the picture's own pixels, unscaled.
        v.setZoom(1.0f);
        v.grab();
        // Zooming from the fitted size keeps the picture's top left corner at the frame's corner,
        // so the crop starts at (0, 0).
        QCOMPARE(v.getCroppedImage().toImage(), picture.copy(0, 0, 120, 160).toImage());

        // The picture follows the mouse 50 left and 30 up, so the crop moves 50 right and 30 down
        // within the picture.
        drag(&v, QPoint(200, 150), QPoint(150, 120));
        QCOMPARE(v.getCroppedImage().toImage(), picture.copy(50, 30, 120, 160).toImage());

        // Dragging far never uncovers the frame: the picture stops at its edge.
        drag(&v, QPoint(100, 100), QPoint(390, 290));
        QCOMPARE(v.getCroppedImage().toImage(), picture.copy(0, 0, 120, 160).toImage());
        // The far limit is picture minus frame: 300 - 120 = 180 and 400 - 160 = 240.
        drag(&v, QPoint(390, 290), QPoint(-900, -900));
        QCOMPARE(v.getCroppedImage().toImage(), picture.copy(180, 240, 120, 160).toImage());
    }

    void cropIsScaledToTheOutputSize()
    {
        ImageCropView v;
        v.resize(400, 300);
        // At the fitted zoom of 0.5 the whole picture fills the frame, so the colours meet at
        // column 60 of the output.
        v.setImage(halves(240, 320));
        const QImage out = v.getCroppedImage().toImage();
        QCOMPARE(out.size(), QSize(120, 160));
        QCOMPARE(out.pixelColor(10, 80), QColor(Qt::red));
        QCOMPARE(out.pixelColor(110, 80), QColor(Qt::blue));
    }

    // A square picture turned must also be drawn turned, so the crop matches
    // what the user sees.
    void rotatedSquareIsRedrawn()
    {
        ImageCropView v;
        v.setCropScale(160, 160);
        v.resize(400, 300);
        v.setImage(halves(160, 160));
        // Shown, as in the crop dialog: no pending resize refits the picture.
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.grab();
        // Turning a square leaves its width and height unchanged, so a redraw can't depend on the
        // size having changed.
        v.rotate90(true);
        const QImage shown = v.grab().toImage();
        // Frame at (120, 70): clockwise, the left (red) half is now on top.
        QCOMPARE(shown.pixelColor(200, 100), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(200, 200), QColor(Qt::blue));
        // Crop positions are view positions minus the frame's corner: (200, 100) becomes (80, 30).
        const QImage cropped = v.getCroppedImage().toImage();
        QCOMPARE(cropped.pixelColor(80, 30), QColor(Qt::red));
        QCOMPARE(cropped.pixelColor(80, 130), QColor(Qt::blue));

        // The opposite turn must restore the first picture, with the colours meeting at x = 200
        // again.
        v.rotate90(false);
        const QImage back = v.grab().toImage();
        QCOMPARE(back.pixelColor(150, 150), QColor(Qt::red));
        QCOMPARE(back.pixelColor(250, 150), QColor(Qt::blue));
    }

    void nullPicture_data()
    {
        QTest::addColumn<QPixmap>("picture");
        QTest::addColumn<QSize>("view");
        // The first two rows both give a null pixmap, since a file that can't be loaded leaves it
        // null. The third has a real picture but a view of zero size, where a fitted scale could
        // end up as a division by zero.
        QTest::newRow("null") << QPixmap() << QSize(400, 300);
        QTest::newRow("unreadable file")
            << QPixmap(QStringLiteral("/nonexistent/picture.png")) << QSize(400, 300);
        QTest::newRow("view without area") << halves(100, 100) << QSize(0, 0);
    }
    void nullPicture()
    {
        QFETCH(QPixmap, picture);
        QFETCH(QSize, view);
        ImageCropView v;
        v.resize(view);
        QSignalSpy spy(&v, &ImageCropView::onZoomChanged);
        v.setImage(picture);
        v.grab();
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&v, &wheel);
        v.rotate90(true);
        // Reported zooms must not be infinite or NaN. No signal at all is also accepted.
        for (const auto &args : spy)
            QVERIFY(qIsFinite(args.at(0).toFloat()));
        QVERIFY(qIsFinite(v.getZoom()));
        QVERIFY(qIsFinite(v.getMinZoom()));
        QVERIFY(qIsFinite(v.getMaxZoom()));
        // Without a picture the zoom stays at 1.0 even after the wheel and the turn. The row with
        // a real picture skips this.
        if (picture.isNull()) {
            QCOMPARE(v.getZoom(), 1.0f);
            QVERIFY(v.getCroppedImage().isNull());
        }
    }

    void roundViewClipsAndClicks()
    {
        QPixmap red(100, 100);
        red.fill(Qt::red);
        RoundImageView view(nullptr, red);
        view.resize(60, 60);
        // The white background shows wherever the picture is clipped away. Pixel (1, 1) is about
        // 41 from the centre, beyond the radius of 30.
        QPalette pal = view.palette();
        pal.setColor(QPalette::Window, Qt::white);
        view.setPalette(pal);
        view.setAutoFillBackground(true);
        const QImage img = view.grab().toImage();
        QCOMPARE(img.pixelColor(30, 30), QColor(Qt::red));
        QCOMPARE(img.pixelColor(1, 1), QColor(Qt::white)); // outside the circle

        QSignalSpy spy(&view, &RoundImageView::onClick);
        // Without a position the click lands in the middle of the widget.
        QTest::mouseClick(&view, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        view.setImage(QPixmap());
        QVERIFY(view.getImage().isNull());
        view.grab(); // only the placeholder
    }

    void pixmapToRound()
    {
        QVERIFY(RoundImageView::PixmapToRound(QPixmap(), 10).isNull());
        QPixmap red(50, 30);
        red.fill(Qt::red);
        // The second argument is a radius: 20 gives a 40 x 40 result even though the source is 50
        // x 30. Its corners are transparent.
        const QImage round = RoundImageView::PixmapToRound(red, 20).toImage();
        QCOMPARE(round.size(), QSize(40, 40));
        QCOMPARE(round.pixelColor(20, 20), QColor(Qt::red));
        QCOMPARE(round.pixelColor(1, 1).alpha(), 0);
    }

    void backgroundPlacement_data()
    {
        // Points in covered must show the red picture and points in bare the white background.
        // They mostly sit on the picture's edge pixels and just beyond, so a shift of one pixel
        // fails.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<QPoint>>("covered");
        QTest::addColumn<QList<QPoint>>("bare");
        // Widget 100 x 80, picture 20 x 10.
        QTest::newRow("tiled") << 0 << QList<QPoint>{{1, 1}, {99, 79}, {50, 40}} << QList<QPoint>{};
        QTest::newRow("stretched") << 1 << QList<QPoint>{{1, 1}, {99, 79}} << QList<QPoint>{};
        // Centred means x from (100 - 20) / 2 = 40 to 59 and y from (80 - 10) / 2 = 35 to 44.
        QTest::newRow("centred") << 2 << QList<QPoint>{{40, 35}, {59, 44}}
                                 << QList<QPoint>{{1, 1}, {39, 35}, {60, 45}};
        QTest::newRow("top-left") << 3 << QList<QPoint>{{0, 0}, {19, 9}}
                                  << QList<QPoint>{{20, 10}, {99, 79}};
        QTest::newRow("bottom-left")
            << 4 << QList<QPoint>{{0, 70}, {19, 79}} << QList<QPoint>{{0, 69}, {20, 79}};
        QTest::newRow("top-right")
            << 5 << QList<QPoint>{{80, 0}, {99, 9}} << QList<QPoint>{{79, 0}, {99, 10}};
        QTest::newRow("bottom-right")
            << 6 << QList<QPoint>{{80, 70}, {99, 79}} << QList<QPoint>{{79, 79}, {99, 69}};
        // A mode outside 0 to 6 draws no picture, yet displayMode() must still return it
        // unchanged.
        QTest::newRow("unknown mode") << 7 << QList<QPoint>{} << QList<QPoint>{{0, 0}, {50, 40}};
        QTest::newRow("negative mode") << -1 << QList<QPoint>{} << QList<QPoint>{{0, 0}};
    }
    void backgroundPlacement()
    {
        QFETCH(int, mode);
        QFETCH(QList<QPoint>, covered);
        QFETCH(QList<QPoint>, bare);
        ImageBackgroundWidget w;
        w.resize(100, 80);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, Qt::white);
        w.setPalette(pal);
        w.setAutoFillBackground(true);
        QPixmap pm(20, 10);
        pm.fill(Qt::red);
        w.setBackgroundImage(pm);
        w.setDisplayMode(mode);
        QCOMPARE(w.displayMode(), mode);
        const QImage img = w.grab().toImage();
        for (const QPoint &p : covered)
            QVERIFY2(img.pixelColor(p) == QColor(Qt::red),
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        for (const QPoint &p : bare)
            QVERIFY2(img.pixelColor(p) == QColor(Qt::white),
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    void backgroundOpacity()
    {
        ImageBackgroundWidget w;
        w.resize(40, 40);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, Qt::white);
        w.setPalette(pal);
        w.setAutoFillBackground(true);
        QPixmap pm(40, 40);
        pm.fill(Qt::black);
        w.setBackgroundImage(pm);
        // Mode 1 stretches the picture, so the sampled middle is covered.
        w.setDisplayMode(1);
        w.setBackgroundOpacity(0.5);
        const int grey = w.grab().toImage().pixelColor(20, 20).red();
        // Half black over white gives about 127, and the range leaves room for rounding.
        QVERIFY(grey > 110 && grey < 145);
    }
};

PN_TEST_MAIN(TestImageViews)
#include "tst_imageviews.moc"
