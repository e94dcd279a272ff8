/*
 * Shows a black, see-through cover window that steps behind other windows as soon as the pointer
 * or a key reaches it. Clicks, keys, wheel and touch also post a bus event, while plain pointer
 * movement only lowers the cover. Closing is refused until m_closable is set.
 */
#include "lock/lockbackgroundwidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "lock/locklog.h"
#include "lock/lockplatform.h"

#include <QCloseEvent>
#include <QHideEvent>

LockBackgroundWidget::LockBackgroundWidget()
    : QWidget(nullptr)
{
    LockPlatform::configureCover(this);
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, Qt::black);
    setPalette(pal);
    // Without this the black Window colour would not be painted by the widget itself.
    setAutoFillBackground(true);
    // A disabled QWidget drops mouse and key input in its base event(), which is why event() has
    // to catch these types before calling it.
    setEnabled(false);
    setWindowOpacity(0.7);
}

bool LockBackgroundWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::TabletMove:
        event->ignore();
        // Movement gives way quietly; posting here would flood the bus with one event per mouse
        // move.
        lower();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        event->ignore();
        lower();
        qCDebug(lcLock) << "LockBackgroundWidget::event";
        // The main window answers by coming back to the front.
        EventBus::post(BusEvent::writingLockChanged, reinterpret_cast<void *>(1));
        return false;
    default:
        return QWidget::event(event);
    }
}

void LockBackgroundWidget::closeEvent(QCloseEvent *event)
{
    // Ignoring the close event keeps the window open, so m_closable must be set before close() can
    // succeed.
    if (!m_closable) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void LockBackgroundWidget::hideEvent(QHideEvent *event)
{
    if (!m_closable) {
        event->ignore();
        return;
    }
    QWidget::hideEvent(event);
}
