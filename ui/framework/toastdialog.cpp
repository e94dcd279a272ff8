/*
 * Shows short notices stacked inside a parent widget, each fading in, sliding to its place and
 * closing after a time or on request. The constructor sizes the toast and enters it in a
 * process-wide registry keyed by parent; the order of that list, together with the flags, yields
 * each toast's position. Additions, removals and size changes lead to updateToastsPos(), which
 * fits the toasts first and then gives them targets that their timers approach. Closing runs the
 * other way: closeToast() leaves the registry, fades out and rejects the dialog, and onFinished()
 * schedules the deletion. Toasts with identical flags form one stack.
 */
#include "ui/framework/toastdialog.h"

#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QRecursiveMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimerEvent>
#include <cmath>

// Holds pointers to widgets and layouts owned by the toast's Qt parent tree; the destructor
// deletes just this struct.
struct ToastDialog::Ui
{
    QHBoxLayout *toastDialogLayout = nullptr;
    QWidget *centralWidget = nullptr;
    QHBoxLayout *centralLayout = nullptr;
    SvgLabel *img = nullptr;
    QScrollArea *textScroll = nullptr;
    QLabel *text = nullptr;
    QWidget *toolButton = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    SvgToolButton *closeButton = nullptr;
};

namespace {

using ToastList = QList<QPointer<ToastDialog>>;

// Process-wide: toasts per parent in stacking order, the parents whose layout
// pass is running, and the lock of the registry (recursive: closing a toast
// re-enters removal while an addition or a close-all holds it).
QHash<QWidget *, ToastList> &registry()
{
    // The entries are QPointers because a toast can be destroyed together with its parent without
    // passing through removeToast(); such entries turn null and are dropped in later passes.
    static QHash<QWidget *, ToastList> toasts;
    return toasts;
}

// Moving toasts can lead to another layout request for the same parent while its pass is still
// running. updateToastsPos() returns at once for a parent found in here.
QSet<QWidget *> &layoutGuard()
{
    static QSet<QWidget *> guard;
    return guard;
}

QRecursiveMutex &registryMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

} // namespace

// Returns null without a parent. The result belongs to the parent and also deletes itself after
// closing, so a caller that keeps it should hold a QPointer; it may already be closing on return.
ToastDialog *ToastDialog::showToast(QWidget *parent, const QString &text, int type, int flags,
                                    int duration, const LinkCallback &linkCallback)
{
    if (!parent)
        return nullptr;
    auto *toast = new ToastDialog(parent, text, type, flags, duration, linkCallback);
    // A toast that the overflow rule closed while it was being added never shows.
    if (!toast->isClosing())
        toast->show();
    return toast;
}

ToastDialog::ToastDialog(QWidget *parent, const QString &text, int type, int flags, int duration,
                         const LinkCallback &linkCallback)
    : QDialog(parent)
    , ui(new Ui)
    , m_duration(duration)
    , m_flags(flags)
{
    // Never takes the focus by itself; a click on it does, and Esc then closes it.
    setFocusPolicy(Qt::ClickFocus);
    // Connected before addToast() runs below, because the overflow rule can close this very toast
    // inside the constructor, and its deletion depends on this slot.
    connect(this, &QDialog::finished, this, &ToastDialog::onFinished);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ToastDialog"));
    resize(94, 42);
    ui->toastDialogLayout = new QHBoxLayout(this);
    ui->toastDialogLayout->setObjectName(QStringLiteral("toastDialogLayout"));
    ui->toastDialogLayout->setSpacing(0);
    ui->toastDialogLayout->setContentsMargins(0, 0, 0, 0);
    ui->toastDialogLayout->setSizeConstraint(QLayout::SetMinimumSize);

    ui->centralWidget = new QWidget(this);
    ui->centralWidget->setObjectName(QStringLiteral("centralWidget"));
    ui->centralWidget->setAttribute(Qt::WA_StyledBackground, true);
    ui->toastDialogLayout->addWidget(ui->centralWidget);

    ui->centralLayout = new QHBoxLayout(ui->centralWidget);
    ui->centralLayout->setObjectName(QStringLiteral("centralLayout"));
    ui->centralLayout->setSpacing(0);
    ui->centralLayout->setSizeConstraint(QLayout::SetMinimumSize);
    ui->centralLayout->setContentsMargins(8, 6, 8, 8);

    ui->img = new SvgLabel(ui->centralWidget);
    ui->img->setObjectName(QStringLiteral("img"));
    ui->img->setFixedSize(18, 28);
    ui->img->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui->img->setSvgFile(QStringLiteral(":/res/svg/ic_msg.svg"));
    ui->centralLayout->addWidget(ui->img, 0, Qt::AlignTop);

    // A text taller than the toast may be scrolls inside it.
    ui->textScroll = new QScrollArea(ui->centralWidget);
    ui->textScroll->setObjectName(QStringLiteral("textScroll"));
    ui->textScroll->setFrameShape(QFrame::NoFrame);
    ui->textScroll->setFocusPolicy(Qt::NoFocus);
    ui->textScroll->setWidgetResizable(true);
    ui->textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->textScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->textScroll->setStyleSheet(
        QStringLiteral("#textScroll, #textScroll > QWidget { background: transparent; }"));
    ui->textScroll->viewport()->setAutoFillBackground(false);
    ui->centralLayout->addWidget(ui->textScroll, 0, Qt::AlignTop);

    ui->text = new QLabel;
    ui->text->setObjectName(QStringLiteral("text"));
    ui->text->setStyleSheet(QStringLiteral("padding-top:3px;"));
    ui->text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui->text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Markup renders as rich text; callers escape what they put into it.
    ui->text->setTextFormat(Qt::AutoText);
    ui->textScroll->setWidget(ui->text);
    // The scroll area would fill the text's background: the toast's own shows through.
    ui->text->setAutoFillBackground(false);

    ui->toolButton = new QWidget(ui->centralWidget);
    ui->toolButton->setObjectName(QStringLiteral("toolButton"));
    ui->toolButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The width is reserved even while the close button is hidden, so showing it on hover does not
    // widen the toast.
    ui->toolButton->setMinimumSize(20, 0);
    ui->hboxLayout = new QHBoxLayout(ui->toolButton);
    ui->hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    ui->hboxLayout->setSpacing(0);
    ui->hboxLayout->setContentsMargins(0, 0, 0, 0);
    ui->closeButton = new SvgToolButton(ui->toolButton);
    ui->closeButton->setObjectName(QStringLiteral("closeButton"));
    ui->closeButton->setFixedSize(20, 20);
    ui->closeButton->setContextMenuPolicy(Qt::NoContextMenu);
    ui->closeButton->setIconSize(QSize(12, 12));
    ui->closeButton->setSvgFile(QStringLiteral(":/res/svg/ic_close.svg"));
    ui->hboxLayout->addWidget(ui->closeButton);
    ui->centralLayout->addWidget(ui->toolButton, 0, Qt::AlignTop);

    // A frameless child inside the parent, not a window of its own.
    setWindowFlags(Qt::WindowFlags(0x2000800));

    // Set before adjustWidth() polishes the widgets: a style sheet rule that selects on this
    // property is not evaluated again by itself when the property changes later.
    ui->centralWidget->setProperty("type", type);
    ui->text->setText(text);
    ui->closeButton->hide();
    connect(ui->closeButton, &QAbstractButton::clicked, this, &ToastDialog::closeToast);

    // The size must be settled before addToast(), which adds up the heights to decide whether the
    // stack still fits. A duration of zero or less starts no timer, so the toast stays until it is
    // closed.
    adjustWidth();
    if (m_duration > 0)
        m_autoCloseTimerId = startTimer(m_duration, Qt::CoarseTimer);
    addToast(parent, this);

    if (linkCallback) {
        // Using the toast as context ends the connection with it, so the callback cannot receive a
        // destroyed toast.
        connect(ui->text, &QLabel::linkActivated, this,
                [this, linkCallback](const QString &link) { linkCallback(this, link); });
    }
}

ToastDialog::~ToastDialog()
{
    delete ui;
}

// The closing state lives in the close button's enabled flag, which closeToast() clears. That
// button must therefore not be disabled for another purpose.
bool ToastDialog::isClosing() const
{
    return !ui->closeButton->isEnabled();
}

QString ToastDialog::text() const
{
    return ui->text->text();
}

Qt::TextFormat ToastDialog::textFormat() const
{
    return ui->text->textFormat();
}

void ToastDialog::setTextFormat(Qt::TextFormat format)
{
    if (format == ui->text->textFormat())
        return;
    // Clearing the remembered limit matters: with an unchanged parent size adjustWidth() would
    // otherwise return early and keep the old size. The following pass lets the neighbours slide
    // to make room.
    ui->text->setTextFormat(format);
    // The text's size changed: the toast fits around it again.
    m_sizeLimit = QSize();
    adjustWidth();
    updateToastsPos(false, parentWidget());
}

// Leaves the registry first, so the remaining toasts close the gap while this one is still fading.
// Disabling the button then marks the toast as closing, which turns repeated calls into no-ops.
// Both timers are killed, so the toast fades where it stands.
void ToastDialog::closeToast()
{
    if (isClosing())
        return;
    removeToast(parentWidget(), this);
    ui->closeButton->hide();
    ui->closeButton->setEnabled(false);
    if (m_moveTimerId) {
        killTimer(m_moveTimerId);
        m_moveTimerId = 0;
    }
    if (m_autoCloseTimerId) {
        killTimer(m_autoCloseTimerId);
        m_autoCloseTimerId = 0;
    }
    // Drops the handlers of a fade-in that may still be running; its finished handler would
    // otherwise remove the effect installed below.
    m_fadeAnimation.stop();
    m_fadeAnimation.disconnect();

    // Nothing to fade when the toast was never on screen (closed by the
    // overflow rule while it was being added): finish, so it is still deleted.
    if (!isVisible()) {
        reject();
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.99);
    setGraphicsEffect(effect);
    QPointer<QGraphicsOpacityEffect> guard(effect);
    // Duration and easing curve carry over from showEvent(); just the end points are swapped.
    m_fadeAnimation.setStartValue(0.99);
    m_fadeAnimation.setEndValue(0.01);
    connect(&m_fadeAnimation, &QVariantAnimation::valueChanged, this, [guard](const QVariant &v) {
        if (guard)
            guard->setOpacity(v.toDouble());
    });
    connect(&m_fadeAnimation, &QVariantAnimation::finished, this, &QDialog::reject);
    m_fadeAnimation.start();
}

void ToastDialog::onFinished()
{
    updateToastsPos(false, nullptr);
    // Deletion is deferred because this slot runs inside a signal emitted by the toast itself.
    deleteLater();
}

void ToastDialog::showEvent(QShowEvent *event)
{
    // The base handling is left out on purpose: it would re-place the toast.
    Q_UNUSED(event)
    if (isClosing())
        return;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    // Installing another effect or none deletes the current one. The guard keeps a late
    // valueChanged from reaching a deleted effect.
    QPointer<QGraphicsOpacityEffect> guard(effect);
    m_fadeAnimation.stop();
    m_fadeAnimation.disconnect();
    m_fadeAnimation.setStartValue(0.01);
    m_fadeAnimation.setEndValue(0.99);
    m_fadeAnimation.setDuration(500);
    // OutBack overshoots its end value before settling; the effect limits the opacity to the range
    // from 0 to 1.
    m_fadeAnimation.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_fadeAnimation, &QVariantAnimation::valueChanged, this, [guard](const QVariant &v) {
        if (guard)
            guard->setOpacity(v.toDouble());
    });
    connect(&m_fadeAnimation, &QVariantAnimation::finished, this, [this] {
        // Once faded in, the toast is painted directly again, without the cost of the effect.
        setGraphicsEffect(nullptr);
        m_fadeAnimation.disconnect();
    });
    m_fadeAnimation.start();
}

// Hovering reveals the close button and suspends the automatic closing, so a notice being read
// does not vanish. During a fade the event is ignored; for a fade-out this keeps the button
// hidden.
void ToastDialog::enterEvent(QEnterEvent *event)
{
    QDialog::enterEvent(event);
    if (m_fadeAnimation.state() == QAbstractAnimation::Running)
        return;
    ui->closeButton->show();
    if (m_autoCloseTimerId) {
        killTimer(m_autoCloseTimerId);
        m_autoCloseTimerId = 0;
    }
}

void ToastDialog::leaveEvent(QEvent *event)
{
    QDialog::leaveEvent(event);
    if (m_fadeAnimation.state() == QAbstractAnimation::Running)
        return;
    ui->closeButton->hide();
    if (m_autoCloseTimerId) {
        killTimer(m_autoCloseTimerId);
        m_autoCloseTimerId = 0;
    }
    // The countdown starts again with its full length, not with the time that was left on entry.
    // The check for a running fade above keeps a toast that is fading out from getting a new
    // timer.
    if (m_duration > 0)
        m_autoCloseTimerId = startTimer(m_duration, Qt::CoarseTimer);
}

void ToastDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_autoCloseTimerId) {
        closeToast();
        return;
    }
    if (event->timerId() != m_moveTimerId) {
        QDialog::timerEvent(event);
        return;
    }
    // Covers a tenth of the remaining distance per tick, rounded away from zero, so the toast
    // slows down yet still arrives. From 25 pixels away the steps are 3, 3, 2; from 3 away it is
    // 1. Plain truncation would give 0 below 10 pixels and stall short of the target.
    auto step = [](int distance) {
        const double s = distance / 10.0;
        return int(distance >= 0 ? std::ceil(s) : std::floor(s));
    };
    const QPoint current = pos();
    move(current.x() + step(m_targetPos.x() - current.x()),
         current.y() + step(m_targetPos.y() - current.y()));
    if (pos() == m_targetPos) {
        killTimer(m_moveTimerId);
        m_moveTimerId = 0;
    }
}

// Painting doubles as the check for a changed parent width. If the horizontal place no longer
// fits, the toast jumps there and the parent's whole stack is laid out without sliding. Once x
// matches, later paints skip this, which ends the cycle of move and repaint.
void ToastDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    const int x = targetX(this);
    if (x != this->x()) {
        move(x, y());
        updateToastsPos(true, parentWidget());
    }
}

void ToastDialog::keyPressEvent(QKeyEvent *event)
{
    // The base handling would hide the toast at once, outside its own closing.
    if (event->matches(QKeySequence::Cancel)) {
        closeToast();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Fits the toast to its text within a limit taken from the parent. For a parent area of 900 by 600
// the limit is 600 by 200. Margins, icon and button take 54 of the width and the margins 14 of the
// height, which leaves 546 by 186 for the text.
void ToastDialog::adjustWidth()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // At most two thirds of the parent's width and a third of its height: a long text
    // scrolls inside the toast, whose close button stays within the parent.
    const QRect room = parent->contentsRect();
    const QSize limit(int(float(room.width()) / 3.0f * 2), qMax(room.height() / 3, 60));
    // The text is measured again when the limit changes, which makes repeated layout passes cheap.
    // Code that alters the text's size must reset m_sizeLimit first.
    if (limit == m_sizeLimit)
        return;
    m_sizeLimit = limit;
    // Measured in the font the skin gives the text.
    ensurePolished();
    setMaximumWidth(limit.width());
    const QMargins margins = ui->centralLayout->contentsMargins();
    const int besideText =
        margins.left() + margins.right() + ui->img->width() + ui->toolButton->minimumWidth();
    const int aboveText = margins.top() + margins.bottom();
    const int widest = qMax(limit.width() - besideText, 20);
    const int tallest = qMax(limit.height() - aboveText, ui->img->height());
    const bool wrap = ui->text->fontMetrics().horizontalAdvance(ui->text->text()) > widest;
    ui->text->setWordWrap(wrap);
    int width = wrap ? widest : qMin(ui->text->sizeHint().width(), widest);
    int height = wrap ? ui->text->heightForWidth(width) : ui->text->sizeHint().height();
    if (height > tallest) {
        // Text that did not need wrapping gets extra width for the scroll bar, as far as the limit
        // allows; wrapped text already has the full width.
        const int bar = ui->textScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                             ui->textScroll->verticalScrollBar());
        if (!wrap)
            width = qMin(width + bar, widest);
        height = tallest;
    }
    ui->textScroll->setFixedSize(width, height);
    // Both boxes take the new size at once, not at their next layout pass.
    ui->centralLayout->invalidate();
    ui->centralLayout->activate();
    ui->centralWidget->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    resize(sizeHint());
}

// With a parent 800 wide and a toast 200 wide, this gives 580 on the right, 300 in the centre and
// 20 on the left. Right is tested first and wins over HCenter.
int ToastDialog::targetX(const ToastDialog *toast)
{
    const QWidget *parent = toast->parentWidget();
    if (!parent)
        return toast->x();
    if (toast->m_flags & ToastPos::Right)
        return parent->width() - toast->width() - 20;
    if (toast->m_flags & ToastPos::HCenter)
        return parent->width() / 2 - toast->width() / 2;
    return 20;
}

// Enters the toast and closes at most one other or itself when its stack grows too tall. Append
// places new toasts behind the existing ones, otherwise they go in front, so the oldest is found
// at the start or at the end of the list.
void ToastDialog::addToast(QWidget *parent, ToastDialog *toast)
{
    QPointer<ToastDialog> victim;
    {
        QMutexLocker locker(&registryMutex());
        ToastList &list = registry()[parent];
        if (toast->m_flags & ToastPos::Append)
            list.append(toast);
        else
            list.prepend(toast);

        int sum = 0;
        for (auto it = list.begin(); it != list.end();) {
            if (!*it) {
                it = list.erase(it);
                continue;
            }
            if ((*it)->m_flags == toast->m_flags)
                sum += (*it)->height() + 10;
            ++it;
        }
        // The sum includes the new toast. In a parent 200 high with toasts of 42, one gives 52 +
        // 100 = 152 and fits, two give 204 and one must go. If the new toast is alone in its group
        // but others exist, it is itself the one closed.
        if (parent->contentsRect().height() < sum + 100 && list.size() > 1) {
            // The oldest toast of the new toast's group gives way.
            if (toast->m_flags & ToastPos::Append) {
                for (const auto &t : std::as_const(list)) {
                    if (t && t->m_flags == toast->m_flags) {
                        victim = t;
                        break;
                    }
                }
            } else {
                for (auto it = list.crbegin(); it != list.crend(); ++it) {
                    if (*it && (*it)->m_flags == toast->m_flags) {
                        victim = *it;
                        break;
                    }
                }
            }
        }
        // Closed after the loops, because closing removes the toast from the very list they walk.
        if (victim)
            victim->closeToast();
    }
    updateToastsPos(false, nullptr);
}

// A null toast means closing all toasts of the parent. Lookup and edits happen under the lock; the
// layout pass runs after it is released.
void ToastDialog::removeToast(QWidget *parent, const QPointer<ToastDialog> &toast)
{
    {
        QMutexLocker locker(&registryMutex());
        auto it = registry().find(parent);
        if (it == registry().end())
            return;
        if (toast) {
            it->removeOne(toast);
            if (it->isEmpty())
                registry().erase(it);
        } else {
            // Closing re-enters removal and edits the list: walk a copy.
            const ToastList copy = *it;
            for (const auto &t : copy) {
                if (t)
                    t->closeToast();
            }
            registry().remove(parent);
        }
    }
    updateToastsPos(false, nullptr);
}

// With a parent, lays out that parent's toasts; with null, those of all parents. When immediately
// is false, toasts that already have a target slide to the new one.
void ToastDialog::updateToastsPos(bool immediately, QWidget *parent)
{
    auto pass = [immediately](QWidget *key) {
        auto it = registry().find(key);
        if (it == registry().end())
            return;
        it->removeIf([](const QPointer<ToastDialog> &t) { return t.isNull(); });
        const ToastList copy = *it;
        // All sizes are settled before the first move, since a toast's place depends on the
        // heights of those ahead of it.
        for (const auto &t : copy) {
            if (t)
                t->adjustWidth();
        }
        for (const auto &t : copy) {
            if (t)
                moveToTarget(t, immediately);
        }
    };
    if (parent) {
        if (layoutGuard().contains(parent))
            return;
        layoutGuard().insert(parent);
        pass(parent);
        layoutGuard().remove(parent);
        return;
    }
    // The keys are a snapshot and serve for lookup alone, so a parent that is already destroyed is
    // not dereferenced here. Each list is walked as a copy too, because resizing or moving may
    // re-enter this code.
    const QList<QWidget *> parents = registry().keys();
    for (QWidget *key : parents) {
        auto it = registry().find(key);
        if (it == registry().end())
            continue;
        it->removeIf([](const QPointer<ToastDialog> &t) { return t.isNull(); });
        const ToastList copy = *it;
        for (const auto &t : copy) {
            if (t)
                t->adjustWidth();
        }
    }
    for (QWidget *key : parents) {
        const ToastList copy = registry().value(key);
        for (const auto &t : copy) {
            if (t)
                moveToTarget(t, immediately);
        }
    }
}

void ToastDialog::moveToTarget(ToastDialog *toast, bool immediately)
{
    QWidget *parent = toast->parentWidget();
    if (!parent)
        return;
    int sum = 0;
    const ToastList list = registry().value(parent);
    for (const auto &t : list) {
        if (t == toast)
            break;
        if (t && t->m_flags == toast->m_flags)
            sum += t->height() + 10;
    }
    const int x = targetX(toast);
    // For toasts 42 high in a parent 600 high, the bottom stack starts at y = 548 and goes on at
    // 496; the top stack starts at 40 and goes on at 92.
    const int y = (toast->m_flags & ToastPos::Bottom)
                      ? parent->height() - sum - toast->height() - 10
                      : sum + 40;
    const QPoint target(x, y);
    // A toast without a target yet is placed directly, so it does not slide in from the corner.
    if (toast->m_targetPos.isNull() || immediately)
        toast->move(target);
    toast->m_targetPos = target;
    // Started even after a direct move; the first tick then finds the toast at its target and
    // stops the timer. A running timer is kept and heads for the new target.
    if (toast->m_moveTimerId == 0)
        toast->m_moveTimerId = toast->startTimer(10, Qt::CoarseTimer);
}

// Merely requests repaints; the realignment itself happens in paintEvent().
void ToastDialog::updateToasts(QWidget *parent)
{
    const ToastList copy = registry().value(parent);
    for (const auto &t : copy) {
        if (t)
            t->update();
    }
}

// Lists the live toasts in stacking order. Those already closing have left the registry and are
// missing; an unknown parent yields an empty list.
QList<ToastDialog *> ToastDialog::toastsOf(QWidget *parent)
{
    QList<ToastDialog *> result;
    for (const auto &t : registry().value(parent)) {
        if (t)
            result.append(t);
    }
    return result;
}
