/*
 * Records text while a QPainter paints on it. The painter fetches the engine through
 * paintEngine(), reports transform changes to updateState() and hands over text in drawTextItem(),
 * which appends to the device's list of runs. Painting must come first; runs() and textIn() then
 * read that list, which keeps growing over several paintings.
 */
#pragma once

// A paint device that keeps the text runs painted on it: each run's text and
// where it landed (baseline start and width, in device coordinates). Lets a
// test see that a card's label is painted whole, on the line it belongs to,
// and not wrapped out of its box where the clip would hide it. Everything but
// text is dropped.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QVector>

#include <algorithm>

class PaintedText : public QPaintDevice
{
public:
    struct Run
    {
        QString text;
        QPointF baseline; // start of the run's baseline
        qreal width = 0;
    };

    // dpi must not be zero, because the millimetre metrics divide by it. The engine only stores
    // the device pointer here, as m_runs is not constructed yet.
    PaintedText(int width, int height, int dpi)
        : m_engine(this)
        , m_width(width)
        , m_height(height)
        , m_dpi(dpi)
    {}
    ~PaintedText() override = default;

    // Qt asks for the engine through a const method but needs a mutable one to paint with.
    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&m_engine); }
    const QVector<Run> &runs() const { return m_runs; }

    // The runs that start inside box, left to right, joined.
    QString textIn(const QRectF &box) const
    {
        // Only the start point decides. With a box from x 10 to 110, a run starting at 10 and 200
        // wide is taken whole, while one starting at 9 is left out.
        return joined([&box](const Run &run) { return box.contains(run.baseline); });
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmWidthMM:
            // This is pixels times 25.4 / dpi in whole numbers: 960 pixels at 96 dpi give 243840 /
            // 960 = 254 mm.
            return m_width * 254 / (10 * m_dpi);
        case PdmHeightMM:
            return m_height * 254 / (10 * m_dpi);
        case PdmNumColors:
            return 1 << 24;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this ratio as a fixed-point number, so 1 is given as the scale itself.
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Sorts a copy, so runs() keeps the painting order. Only x is compared, so a box over two
    // lines mixes their runs; pass a box around one line. No separator is added between runs.
    template <typename Keep> QString joined(Keep keep) const
    {
        QVector<Run> kept;
        for (const Run &run : m_runs) {
            if (keep(run))
                kept.append(run);
        }
        std::sort(kept.begin(), kept.end(),
                  [](const Run &a, const Run &b) { return a.baseline.x() < b.baseline.x(); });
        QString text;
        for (const Run &run : kept)
            text += run.text;
        return text;
    }

    class Engine : public QPaintEngine
    {
    public:
        // Claiming every feature leaves transforms to the engine, so text positions arrive
        // unmapped.
        explicit Engine(PaintedText *device)
            : QPaintEngine(QPaintEngine::AllFeatures)
            , m_device(device)
        {}
        // QPainter refuses to start on the device if this returns false.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState &state) override
        {
            // The transform is read only when flagged as changed, and kept for the text items that
            // follow.
            if (state.state() & QPaintEngine::DirtyTransform)
                m_transform = state.transform();
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            // Under a translation by (30, 40), text drawn at (0, 12) is stored at (30, 52).
            m_device->m_runs.append({item.text(), m_transform.map(p), item.width()});
        }
        // The empty bodies from here on also keep the base class from turning one shape into calls
        // for another.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &,
                       Qt::ImageConversionFlags) override
        {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
        void drawRects(const QRect *, int) override {}
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLine *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawEllipse(const QRect &) override {}
        void drawPoints(const QPointF *, int) override {}
        void drawPoints(const QPoint *, int) override {}

    private:
        PaintedText *m_device;
        QTransform m_transform;
    };

    Engine m_engine;
    int m_width;
    int m_height;
    int m_dpi;
    QVector<Run> m_runs;
};
