/*
 * Lets a window be resized by its borders and reports typing in it. One hub sits on the
 * application and passes events to the filters registered for the window concerned; eventFilter()
 * then sends mouse events to handleMouse() and turns key presses and input-method commits into
 * onKeyDown. A press on a border zone starts the platform's own resize or, failing that, a drag
 * that handleMouse() carries out with resizedGeometry(). Until watch() has set m_window nothing is
 * handled. The override cursor belongs to the whole application, so a filter that sets it must
 * take it back.
 */
#include "ui/framework/customeventfilter.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMultiHash>
#include <QWidget>
#include <QWindow>

namespace {

Qt::Edges edgesOf(int zone)
{
    switch (zone) {
    case CustomEventFilter::HitLeft:
        return Qt::LeftEdge;
    case CustomEventFilter::HitRight:
        return Qt::RightEdge;
    case CustomEventFilter::HitTop:
        return Qt::TopEdge;
    case CustomEventFilter::HitBottom:
        return Qt::BottomEdge;
    case CustomEventFilter::HitTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case CustomEventFilter::HitTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case CustomEventFilter::HitBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case CustomEventFilter::HitBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

// The default stands for top right and bottom left. HitNone would land there too, which
// updateCursor() rules out beforehand.
Qt::CursorShape cursorOf(int zone)
{
    switch (zone) {
    case CustomEventFilter::HitLeft:
    case CustomEventFilter::HitRight:
        return Qt::SizeHorCursor;
    case CustomEventFilter::HitTop:
    case CustomEventFilter::HitBottom:
        return Qt::SizeVerCursor;
    case CustomEventFilter::HitTopLeft:
    case CustomEventFilter::HitBottomRight:
        return Qt::SizeFDiagCursor;
    default:
        return Qt::SizeBDiagCursor;
    }
}

// The one application-wide filter that every window's CustomEventFilter
// shares: it hands an event only to the filters of the window it belongs to,
// so an event passes one filter however many windows are open. A child of the
// application, made on first use.
class WindowFilterHub : public QObject
{
public:
    // The hub, made when there is an application and none yet.
    static WindowFilterHub *instance()
    {
        // The pointer turns null when the application deletes its hub, so a later application gets
        // a new one. Without an application the result is null.
        QPointer<WindowFilterHub> &hub = current();
        if (!hub && QCoreApplication::instance()) {
            hub = new WindowFilterHub(QCoreApplication::instance());
            hub->setObjectName(QLatin1String(CustomEventFilter::HubObjectName));
            QCoreApplication::instance()->installEventFilter(hub);
        }
        return hub;
    }
    // The hub if there is one; never makes one.
    static WindowFilterHub *existing() { return current(); }

    void add(QWidget *window, CustomEventFilter *filter)
    {
        if (!m_filters.contains(window, filter))
            m_filters.insert(window, filter);
        // A window may go before its filter: forget it with the window.
        connect(window, &QObject::destroyed, this, &WindowFilterHub::forgetWindow,
                Qt::UniqueConnection);
    }

    void remove(CustomEventFilter *filter)
    {
        for (auto it = m_filters.begin(); it != m_filters.end();)
            it = it.value() == filter ? m_filters.erase(it) : std::next(it);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_filters.isEmpty())
            return false;
        if (watched->isWidgetType()) {
            // A window's own events, and input-method commits, which go
            // straight to the focus widget of some window.
            QObject *key = watched;
            if (event->type() == QEvent::InputMethod)
                key = static_cast<QWidget *>(watched)->window();
            // One hash lookup settles the events of child widgets and unwatched windows before a
            // list is built.
            if (!m_filters.contains(key))
                return false;
            return pass(filtersOf([key](QObject *window) { return window == key; }), watched,
                        event);
        }
        if (watched->isWindowType()) {
            // Keys and the mouse reach the platform window before any widget.
            return pass(filtersOf([watched](QObject *window) {
                            // The platform window is looked up on each event, as a widget may get
                            // it, or a new one, after watch().
                            return static_cast<QWidget *>(window)->windowHandle() == watched;
                        }),
                        watched, event);
        }
        return false;
    }

private:
    using QObject::QObject;
    using Filters = QList<QPointer<CustomEventFilter>>;

    static QPointer<WindowFilterHub> &current()
    {
        static QPointer<WindowFilterHub> hub;
        return hub;
    }

    // A copy, guarded: a filter may close a window or go itself meanwhile.
    template <typename Match> Filters filtersOf(Match match) const
    {
        Filters filters;
        for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
            if (match(it.key()))
                filters.append(it.value());
        }
        return filters;
    }

    static bool pass(const Filters &filters, QObject *watched, QEvent *event)
    {
        for (const QPointer<CustomEventFilter> &filter : filters) {
            // eventFilter() is called through QObject, where it is public. The first filter to
            // return true consumes the event and the rest do not see it.
            if (filter && static_cast<QObject *>(filter.data())->eventFilter(watched, event))
                return true;
        }
        return false;
    }

    // While destroyed() is sent only the QObject part of the window is left, so the pointer serves
    // as a key and nothing else.
    void forgetWindow(QObject *window) { m_filters.remove(window); }

    // Keyed by the window widget; a window may have more than one filter.
    QMultiHash<QObject *, CustomEventFilter *> m_filters;
};

} // namespace

CustomEventFilter::CustomEventFilter(const QList<QWidget *> &buttons)
{
    setButtons(buttons);
}

CustomEventFilter::~CustomEventFilter()
{
    // existing() rather than instance(), so that no hub is made during clean-up.
    if (WindowFilterHub *hub = WindowFilterHub::existing())
        hub->remove(this);
    restoreCursor();
}

// The order counts: buttonAt() returns the position in this list and looks at the first three.
void CustomEventFilter::setButtons(const QList<QWidget *> &buttons)
{
    m_buttons.clear();
    for (QWidget *button : buttons)
        m_buttons.append(button);
}

// A filter serves one window, and a new one replaces the old. Asking again for the same window
// returns at once and keeps the earlier frameless value. Without an application nothing is stored,
// so the call can be repeated later.
void CustomEventFilter::watch(QWidget *window, bool frameless)
{
    if (!window || m_window == window)
        return;
    WindowFilterHub *hub = WindowFilterHub::instance();
    if (!hub)
        return;
    hub->remove(this);
    m_window = window;
    m_frameless = frameless;
    // The shared application-wide filter hands over the window's own events,
    // the events of its platform window (keys and the mouse before any child
    // gets them) and the input-method commits, which go straight to the focus
    // widget.
    hub->add(window, this);
}

// Qt adds its default title bar hints only to windows that ask for none, and FramelessWindowHint
// already counts as asking. So those defaults are added here first: Qt::Window gets all of them,
// Qt::Dialog no minimize and maximize, Qt::Tool no close button either. Flags that carry one of
// the hints just gain the frameless one.
Qt::WindowFlags CustomEventFilter::framelessFlags(Qt::WindowFlags flags)
{
    const Qt::WindowFlags hints = Qt::CustomizeWindowHint | Qt::FramelessWindowHint |
                                  Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                  Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;
    if (!(flags & hints)) {
        const Qt::WindowFlags type = flags & Qt::WindowType_Mask;
        flags |= Qt::WindowSystemMenuHint | Qt::WindowTitleHint;
        if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            flags |= Qt::WindowMinMaxButtonsHint;
        if (type != Qt::Tool)
            flags |= Qt::WindowCloseButtonHint;
    }
    return flags | Qt::FramelessWindowHint;
}

bool CustomEventFilter::nativeEvent(const QByteArray &eventType, void *message, qintptr *result,
                                    QWidget *window)
{
    Q_UNUSED(eventType)
    Q_UNUSED(message)
    Q_UNUSED(result)
    Q_UNUSED(window)
    return false;
}

// The point and rect share one coordinate system, and the right and bottom limits are exclusive.
// Only the top strip is border deep; the other sides use corner. For a 200 by 100 rect at 0, 0
// with border 4 and corner 10, the point 50, 95 is HitBottom when resizeV is set, while 50, 5 is
// HitNone.
int CustomEventFilter::borderHitTest(const QRect &rect, int x, int y, int border, int corner,
                                     bool resizeH, bool resizeV)
{
    const int left = rect.x();
    const int top = rect.y();
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    const int c = corner;

    struct Zone
    {
        bool contains;
        bool allowed;
        int code;
    };
    const bool both = resizeH && resizeV;
    const Zone zones[] = {
        {left <= x && x < left + c && bottom - c <= y && y < bottom, both, HitBottomLeft},
        {right - c <= x && x < right && bottom - c <= y && y < bottom, both, HitBottomRight},
        {left <= x && x < left + c && top < y && y < top + c, both, HitTopLeft},
        {right - c <= x && x < right && top < y && y < top + c, both, HitTopRight},
        {left <= x && x < left + c && top + c < y && y < bottom - c, resizeH, HitLeft},
        {right - c <= x && x < right && top + c <= y && y < bottom - c, resizeH, HitRight},
        {left + c < x && x < right - c && bottom - c <= y && y < bottom, resizeV, HitBottom},
        {left + c < x && x < right - c && top <= y && y < top + border, resizeV, HitTop},
    };
    // The first zone that contains the point decides. One that is not allowed gives HitNone
    // instead of trying the next, so with a fixed height the corners do not resize at all, though
    // the left and right sides do.
    for (const Zone &zone : zones) {
        if (zone.contains)
            return zone.allowed ? zone.code : HitNone;
    }
    return HitNone;
}

QRect CustomEventFilter::resizedGeometry(const QRect &start, int hit, const QPoint &delta,
                                         const QSize &minimum, const QSize &maximum)
{
    const Qt::Edges edges = edgesOf(hit);
    // At least 1 px, and a maximum never below the minimum, which qBound() requires.
    const int minW = qMax(1, minimum.width());
    const int minH = qMax(1, minimum.height());
    const int maxW = qMax(minW, maximum.width());
    const int maxH = qMax(minH, maximum.height());

    int left = start.x();
    int top = start.y();
    int width = start.width();
    int height = start.height();
    if (edges & Qt::LeftEdge) {
        // The right edge stays put: from x 100 and width 300, dragging 250 to the right with a
        // minimum of 200 gives width 200 and left 200, so the right edge remains at 400.
        width = qBound(minW, start.width() - delta.x(), maxW);
        left = start.x() + start.width() - width;
    } else if (edges & Qt::RightEdge) {
        width = qBound(minW, start.width() + delta.x(), maxW);
    }
    if (edges & Qt::TopEdge) {
        height = qBound(minH, start.height() - delta.y(), maxH);
        top = start.y() + start.height() - height;
    } else if (edges & Qt::BottomEdge) {
        height = qBound(minH, start.height() + delta.y(), maxH);
    }
    return QRect(left, top, width, height);
}

int CustomEventFilter::buttonAt(const QPoint &globalPos, QWidget *window) const
{
    if (!window)
        return -1;
    const int count = qMin<int>(m_buttons.size(), 3);
    for (int i = 0; i < count; ++i) {
        QWidget *button = m_buttons.at(i);
        if (!button || !button->isVisible())
            continue;
        // The second test leaves out a button that something else covers at this point.
        if (button->rect().contains(button->mapFromGlobal(globalPos)) &&
            window->childAt(window->mapFromGlobal(globalPos)) == button)
            return i;
    }
    return -1;
}

// A window watched as frameless must carry CustomizeWindowHint to be resized; others need only be
// neither maximized nor full screen.
bool CustomEventFilter::resizeAllowed() const
{
    if (!m_window || m_window->isMaximized() || m_window->isFullScreen())
        return false;
    return !m_frameless || m_window->windowFlags().testFlag(Qt::CustomizeWindowHint);
}

int CustomEventFilter::zoneAt(const QPoint &globalPos) const
{
    // Buttons win over the border, so one close to a corner can still be clicked.
    if (!resizeAllowed() || buttonAt(globalPos, m_window) >= 0)
        return HitNone;
    const QSizePolicy policy = m_window->sizePolicy();
    return borderHitTest(m_window->frameGeometry(), globalPos.x(), globalPos.y(), LinuxBorder,
                         LinuxCorner, policy.horizontalPolicy() != QSizePolicy::Fixed,
                         policy.verticalPolicy() != QSizePolicy::Fixed);
}

// Qt keeps override cursors on a stack. This filter pushes one entry at most and changes it from
// zone to zone, so a single restore undoes it.
void CustomEventFilter::updateCursor(int zone)
{
    if (zone == m_cursorZone)
        return;
    if (zone == HitNone) {
        restoreCursor();
        return;
    }
    if (m_cursorSet)
        QGuiApplication::changeOverrideCursor(QCursor(cursorOf(zone)));
    else
        QGuiApplication::setOverrideCursor(QCursor(cursorOf(zone)));
    m_cursorSet = true;
    m_cursorZone = zone;
}

void CustomEventFilter::restoreCursor()
{
    if (m_cursorSet)
        QGuiApplication::restoreOverrideCursor();
    m_cursorSet = false;
    m_cursorZone = HitNone;
}

// Returning true keeps the event from the widgets. While a drag run from here is going on, all
// mouse events are kept; otherwise just a left press that starts a resize is.
bool CustomEventFilter::handleMouse(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (m_dragZone != HitNone) {
        if (event->type() == QEvent::MouseMove && (event->buttons() & Qt::LeftButton)) {
            // Each step is computed from where the drag began, so clamping in one step does not
            // build up in the next.
            m_window->setGeometry(
                resizedGeometry(m_dragStartGeometry, m_dragZone, global - m_dragStartGlobal,
                                m_window->minimumSize(), m_window->maximumSize()));
            return true;
        }
        // A move without the left button means its release was missed, so the drag ends then too.
        if (event->type() == QEvent::MouseButtonRelease || !(event->buttons() & Qt::LeftButton)) {
            m_dragZone = HitNone;
            updateCursor(zoneAt(global));
            return true;
        }
        return true;
    }

    switch (event->type()) {
    case QEvent::MouseMove:
        if (event->buttons() == Qt::NoButton)
            updateCursor(zoneAt(global));
        return false;
    case QEvent::MouseButtonPress: {
        if (event->button() != Qt::LeftButton)
            return false;
        const int zone = zoneAt(global);
        if (zone == HitNone)
            return false;
        QWindow *handle = m_window->windowHandle();
        if (handle && handle->startSystemResize(edgesOf(zone)))
            return true;
        // The platform runs no resize loop of its own: follow the mouse here.
        m_dragZone = zone;
        m_dragStartGlobal = global;
        m_dragStartGeometry = m_window->geometry();
        return true;
    }
    default:
        return false;
    }
}

bool CustomEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return false;
    const QEvent::Type type = event->type();

    if (watched == m_window) {
        // A window that goes away may get no Leave event, which would leave the resize cursor
        // behind.
        if (type == QEvent::Hide || type == QEvent::Close)
            restoreCursor();
        return false;
    }

    if (watched->isWindowType() && watched == m_window->windowHandle()) {
        switch (type) {
        case QEvent::KeyPress:
            if (m_window->isVisible())
                emit onKeyDown(static_cast<QKeyEvent *>(event)->isAutoRepeat());
            return false;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return handleMouse(static_cast<QMouseEvent *>(event));
        case QEvent::Leave:
            // During a drag the pointer may outrun the window, so the resize cursor stays until
            // the drag ends.
            if (m_dragZone == HitNone)
                restoreCursor();
            return false;
        default:
            return false;
        }
    }

    // Chinese text arrives as input-method commits, not key presses.
    if (type == QEvent::InputMethod && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        auto *ime = static_cast<QInputMethodEvent *>(event);
        // Text still being composed comes with an empty commit string and is not reported. A
        // commit has no auto-repeat, hence false.
        if (!ime->commitString().isEmpty() && widget->window() == m_window && m_window->isVisible())
            emit onKeyDown(false);
    }
    return false;
}
