#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;
class QWindow;
class QMouseEvent;

// Frameless-window behaviour shared by every top-level window of the program:
// resizing by the borders, edge cursors, the caption buttons of the title bar
// and the key-down signal that the typing sounds hang on.
//
// The hit test is a pure function over the window rectangle so that it can be
// checked without a windowing system. On Linux the windows carry no system
// caption at all; this class watches the window's own events and drives Qt's
// cross-platform system move/resize, resizing by hand where the platform
// refuses (no window manager, offscreen).
class CustomEventFilter : public QObject
{
    Q_OBJECT
public:
    // Hit-test codes; their values are those the native window systems use,
    // so a code can be handed on unchanged where one is asked for.
    enum HitCode
    {
        HitNone = 0,
        HitMinButton = 8,
        HitMaxButton = 9,
        HitLeft = 10,
        HitRight = 11,
        HitTop = 12,
        HitTopLeft = 13,
        HitTopRight = 14,
        HitBottom = 15,
        HitBottomLeft = 16,
        HitBottomRight = 17,
        HitClose = 20,
    };

    explicit CustomEventFilter(const QList<QWidget *> &buttons = {});
    ~CustomEventFilter() override;

    // The caption buttons in the order close, maximise, minimise.
    void setButtons(const QList<QWidget *> &buttons);

    // Starts watching a top-level window: border resizing, edge cursors and
    // key-down reports. Every filter is reached through one shared
    // application-wide filter, which hands it only its window's events. frameless tells that the
    // window asked for no system frame itself, so it gets resize zones only with
    // Qt::CustomizeWindowHint.
    void watch(QWidget *window, bool frameless);

    // The flags a window gets when its system caption is replaced by the
    // title bar: the caption-button hints the system would have given it by
    // default are kept, so the title bar offers the same buttons.
    static Qt::WindowFlags framelessFlags(Qt::WindowFlags flags);

    // The owner's nativeEvent forwards here. Nothing of the Linux window
    // systems needs handling, so every message continues as usual.
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result, QWidget *window);

    // Which resize zone of rect the point (x, y) lies in. rect's right and
    // bottom are exclusive (x + width, y + height). The side and bottom strips
    // and the corner squares are corner deep, the top strip border deep. The
    // first zone containing the point decides; it answers HitNone when the
    // resize direction it needs is not allowed.
    static int borderHitTest(const QRect &rect, int x, int y, int border, int corner, bool resizeH,
                             bool resizeV);

    // The geometry a window gets when the edge or corner of hit is dragged by
    // delta from start, kept within min and max so that the opposite edge
    // stays where it was.
    static QRect resizedGeometry(const QRect &start, int hit, const QPoint &delta,
                                 const QSize &minimum, const QSize &maximum);

    // The caption button index (0 close, 1 maximise, 2 minimise) under the
    // global point, or -1. A widget lying over a button hides it.
    int buttonAt(const QPoint &globalPos, QWidget *window) const;

    // Object name of the one application-wide filter (a child of the
    // application) through which every CustomEventFilter sees its window.
    static constexpr char HubObjectName[] = "pn_windowFilterHub";

    // Resize strip widths used on Linux, where the zones lie inside the window.
    static constexpr int LinuxBorder = 4;
    static constexpr int LinuxCorner = 8;

signals:
    void onKeyDown(bool repeat);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int zoneAt(const QPoint &globalPos) const;
    void updateCursor(int zone);
    void restoreCursor();
    bool handleMouse(QMouseEvent *event);
    bool resizeAllowed() const;

    // Guarded: a title bar may be replaced or go away before its window.
    QList<QPointer<QWidget>> m_buttons;

    QPointer<QWidget> m_window;
    bool m_frameless = false;
    bool m_cursorSet = false;
    int m_cursorZone = HitNone;
    // Resizing by hand where the platform refuses its own resize loop.
    int m_dragZone = HitNone;
    QPoint m_dragStartGlobal;
    QRect m_dragStartGeometry;
};
