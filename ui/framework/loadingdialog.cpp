#include "ui/framework/loadingdialog.h"

#include "core/utils.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {
void centreOnParent(QWidget *widget)
{
    if (QWidget *parent = widget->parentWidget())
        widget->move(parent->width() / 2 - widget->width() / 2,
                     parent->height() / 2 - widget->height() / 2);
}
} // namespace

LoadingDialog::LoadingDialog(QWidget *parent, Keys keys)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , m_keys(keys)
{
    // Never shown again once closed: nothing of it stays on the host.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    // The mask keeps the mouse off the host while the work runs; the keyboard goes with it
    // unless the caller lets the author's typing go on where it was.
    setTakesKeyboard(keys != Keys::PassOn);
    // Text an input method commits is held like keys.
    setAttribute(Qt::WA_InputMethodEnabled, keys == Keys::Hold);
    setMinimumSize(42, 70);
    std::srand(unsigned(std::time(nullptr)));
    centreOnParent(this);
}

LoadingDialog::~LoadingDialog() = default;

LoadingDialog *LoadingDialog::showLoading(QWidget *parent, const QString &text, Keys keys)
{
    auto *dialog = new LoadingDialog(parent, keys);
    dialog->m_text = text;
    dialog->setMaskBackgroundVisible(false);
    dialog->showWithMask();
    return dialog;
}

void LoadingDialog::setText(const QString &text)
{
    m_text = text;
}

double LoadingDialog::nextAngle(double angle)
{
    const double next = angle + 10;
    return next > 360 ? 0 : next;
}

void LoadingDialog::showEvent(QShowEvent *event)
{
    PnDialog::showEvent(event);
    if (m_timerId == -1) {
        m_angle = std::rand() % 360;
        m_timerId = startTimer(20, Qt::CoarseTimer);
        update();
    }
}

void LoadingDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        PnDialog::timerEvent(event);
        return;
    }
    m_angle = nextAngle(m_angle);
    update();
}

void LoadingDialog::closeEvent(QCloseEvent *event)
{
    PnDialog::closeEvent(event);
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
    giveHeldKeys();
}

bool LoadingDialog::holdsKeys() const
{
    return std::any_of(m_held.begin(), m_held.end(), [](const std::unique_ptr<QEvent> &event) {
        return event->type() != QEvent::KeyRelease;
    });
}

void LoadingDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape included: the indicator closes with its work, never by a key, or what it
    // covers could be started again while the work runs. No key goes on to the host.
    if (m_keys == Keys::Hold)
        m_held.emplace_back(event->clone());
    event->accept();
}

void LoadingDialog::keyReleaseEvent(QKeyEvent *event)
{
    if (m_keys == Keys::Hold)
        m_held.emplace_back(event->clone());
    event->accept();
}

void LoadingDialog::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_keys != Keys::Hold) {
        PnDialog::inputMethodEvent(event);
        return;
    }
    // Only what was committed: a composition still open has nowhere to show here.
    if (!event->commitString().isEmpty()) {
        auto commit = std::make_unique<QInputMethodEvent>();
        commit->setCommitString(event->commitString(), event->replacementStart(),
                                event->replacementLength());
        m_held.push_back(std::move(commit));
    }
    event->accept();
}

void LoadingDialog::giveHeldKeys()
{
    if (m_held.empty())
        return;
    // The focus has gone back to where it was before the indicator showed (the window's,
    // whether it is active now or not). The keys go there now, before any key typed after
    // this one, and land in what the work left.
    QWidget *target = window()->focusWidget();
    if (!target || target == this || isAncestorOf(target))
        target = parentWidget();
    const QPointer<QWidget> receiver(target);
    std::vector<std::unique_ptr<QEvent>> held;
    held.swap(m_held);
    for (const std::unique_ptr<QEvent> &event : held) {
        if (!receiver)
            return;
        QCoreApplication::sendEvent(receiver, event.get());
    }
}

void LoadingDialog::paintEvent(QPaintEvent *event)
{
    PnDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QColor color = palette().color(QPalette::Text);
    if (color != m_pixmapColor) {
        m_pixmapColor = color;
        m_pixmap = Utils::loadSvg(QStringLiteral(":res/svg/ic_loading.svg"), color, QSize(32, 32),
                                  QStringLiteral("#333333"));
    }
    painter.setOpacity(0.5);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);

    const QFontMetrics metrics(font);
    resize(qMin(maximumWidth(), metrics.horizontalAdvance(m_text) + 30),
           qMin(maximumHeight(), m_pixmap.height() + 14 + 30));

    if (m_timerId != -1) {
        const QRect cr = contentsRect();
        const QString elided = metrics.elidedText(m_text, Qt::ElideRight, width() - 20);
        painter.drawText(cr.right() / 2 - metrics.horizontalAdvance(elided) / 2,
                         cr.bottom() / 2 + 24, elided);
        const QSize iconSize = m_pixmap.deviceIndependentSize().toSize();
        painter.translate(cr.right() / 2, cr.bottom() / 2 - 8);
        painter.rotate(m_angle);
        painter.drawPixmap(-iconSize.width() / 2, -iconSize.height() / 2, m_pixmap);
    }
    centreOnParent(this);
}
