#include "ui/framework/pndialog.h"

#include "core/threadwait.h"
#include "core/utils.h"
#include "ui/framework/maskwidget.h"
#include "ui/framework/titlebar.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QCloseEvent>

PnDialog::PnDialog(QWidget *parent, Qt::WindowFlags flags, bool closeOnMaskPress,
                   bool maskBackground)
    : QDialog(parent, flags)
    , m_loop(std::make_shared<ThreadWait>(1))
{
    QMargins margins = contentsMargins();
    setContentsMargins(qMax(1, margins.left()), qMax(1, margins.top()), qMax(1, margins.right()),
                       qMax(1, margins.bottom()));

    const bool subWindow = (flags & Qt::WindowType_Mask) == Qt::SubWindow;
    if (parent && subWindow) {
        if (flags.testFlag(Qt::CustomizeWindowHint)) {
            Qt::WindowFlags standAlone = (flags & ~Qt::WindowType_Mask) | Qt::Dialog;
            standAlone &= ~Qt::FramelessWindowHint;
            setWindowFlags(standAlone);
        } else {
            setModal(false);
            m_mask = new MaskWidget(parent, maskBackground);
            setParent(m_mask);
            setCloseOnMaskPress(closeOnMaskPress);
            m_mask->raise();
            m_mask->hide();
            return;
        }
    }
    // A window of its own: the system caption is replaced by the title bar.
    const bool askedFrameless = windowFlags().testFlag(Qt::FramelessWindowHint);
    setWindowFlags(CustomEventFilter::framelessFlags(windowFlags()));
    m_eventFilter.watch(this, askedFrameless);
}

PnDialog::~PnDialog()
{
    // Releases a caller still blocked in exec(); it sees the dialog is gone.
    m_loop->down();
    // The mask serves this dialog only: it goes with it instead of staying on
    // the host for the whole session. It is this dialog's parent, so it can
    // only go once the dialog has left it.
    if (m_mask)
        m_mask->deleteLater();
}

void PnDialog::setTitleBar(TitleBar *bar, QWidget *titleWidget)
{
    m_titleBar = bar;
    if (!bar)
        return;
    bar->setWindow(this);
    bar->setTitleWidget(titleWidget);
    m_eventFilter.setButtons(bar->getCaptionButtons());
}

void PnDialog::setCloseOnMaskPress(bool on)
{
    if (!m_mask)
        return;
    if (m_maskPressConnection)
        disconnect(m_maskPressConnection);
    m_maskPressConnection = {};
    if (on)
        m_maskPressConnection = connect(m_mask, &MaskWidget::maskPress, this, &QDialog::reject);
}

void PnDialog::setMaskBackgroundVisible(bool visible)
{
    if (m_mask)
        m_mask->setBackgroundVisible(visible);
}

void PnDialog::setShowPos(const QPoint &pos)
{
    m_showPos = pos;
}

void PnDialog::moveInsideParent(const QPoint &pos)
{
    const QPoint target = pos.isNull() ? this->pos() : pos;
    move(Utils::clampPosition(target, size(), parentWidget()));
}

void PnDialog::showWithMask()
{
    if (m_mask) {
        m_mask->resize(m_mask->parentWidget() ? m_mask->parentWidget()->size() : m_mask->size());
        m_mask->raise();
        m_mask->show();
    }
    show();
    if (m_mask && m_takesKeyboard)
        takeFocus();
}

void PnDialog::open()
{
    if (!m_mask) {
        QDialog::open();
        return;
    }
    waitInLoop();
}

int PnDialog::exec()
{
    if (!m_mask)
        return QDialog::exec();
    if (!waitInLoop())
        return QDialog::Rejected;
    return result();
}

bool PnDialog::waitInLoop()
{
    QPointer<PnDialog> self(this);
    std::shared_ptr<ThreadWait> loop = m_loop;
    showWithMask();
    m_blocking = true;
    loop->wait();
    if (!self)
        return false;
    m_blocking = false;
    return true;
}

void PnDialog::done(int result)
{
    QDialog::done(result);
    finish();
}

void PnDialog::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    finish();
}

void PnDialog::finish()
{
    if (m_mask) {
        giveFocusBack();
        m_mask->close();
    }
    m_loop->down();
}

void PnDialog::hostDestroyed()
{
    // The mask is being destroyed: nothing may use it any more.
    m_mask = nullptr;
    if (!m_blocking)
        return;
    // The blocked caller owns the dialog: take it off the dying host so it is
    // deleted once, by that caller, and let exec() return as rejected.
    hide();
    setParent(nullptr);
    setResult(QDialog::Rejected);
    m_loop->down();
}

void PnDialog::takeFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == this || isAncestorOf(focus)))
        return;
    m_focusBefore = focus;
    // Keys meant for the dialog must never reach the page behind the mask:
    // focus the first control of the dialog that takes focus, else the dialog.
    QWidget *target = nullptr;
    QWidget *w = nextInFocusChain();
    for (int guard = 0; w && w != this && guard < 10000; ++guard, w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            target = w;
            break;
        }
    }
    (target ? target : this)->setFocus(Qt::OtherFocusReason);
}

void PnDialog::giveFocusBack()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != this && !isAncestorOf(focus))
        return;
    if (m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
}

void PnDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_isInit)
        return;
    m_isInit = true;
    if (m_mask) {
        if (!m_showPos.isNull()) {
            moveInsideParent(m_showPos);
        } else {
            const QPoint centre((m_mask->width() - width()) / 2, (m_mask->height() - height()) / 2);
            moveInsideParent(centre);
        }
    }
    init();
}

void PnDialog::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    if (m_mask) {
        m_mask->update();
        ToastDialog::updateToasts(this);
    }
}

void PnDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_mask)
        m_mask->update();
}

bool PnDialog::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    return m_eventFilter.nativeEvent(eventType, message, result, this);
}
