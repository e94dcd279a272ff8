/*
 * Builds the caption row of a frameless window and turns mouse input on it into window actions.
 * setWindow() binds the target window and fits the buttons to its flags; until then, presses,
 * drags and resizes leave windows alone. A drag runs from press to release: the press records
 * pointer and window positions, each move derives the new place from those two, and the release
 * ends the drag. Top-level windows are first offered to the platform's own move, while embedded
 * dialogs are moved within their host. The button slots and the double click share the same bound
 * window.
 */
#include "ui/framework/titlebar.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "widgets/svgtoolbutton.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString kMaxIcon = QStringLiteral(":/res/titlebar/icons/ic_max.svg");
const QString kNormalIcon = QStringLiteral(":/res/titlebar/icons/ic_normal.svg");
const QString kTitleBarQss = QStringLiteral("titlebar/titlebar.qss");

// Drags are measured in screen coordinates because local ones would shift along with the window
// that is being moved.
QPoint roundedGlobal(const QMouseEvent *event)
{
    // QPointF::toPoint rounds half away from zero.
    return event->globalPosition().toPoint();
}
} // namespace

// The widgets and layouts belong to the bar through Qt's parent tree, so deleting this struct
// frees just the pointers. titleSpacer is the exception to watch: it becomes null once a title
// takes its place.
struct TitleBar::Ui
{
    QHBoxLayout *mainLayout = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QSpacerItem *titleSpacer = nullptr;
    QVBoxLayout *menuButtonsLayout = nullptr;
    QWidget *menuButtons = nullptr;
    QHBoxLayout *menuButtonsWidgetLayout = nullptr;
    SvgToolButton *minButton = nullptr;
    SvgToolButton *maxButton = nullptr;
    SvgToolButton *closeButton = nullptr;
};

TitleBar::TitleBar(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TitleBar"));
    resize(350, 40);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumHeight(30);

    ui->mainLayout = new QHBoxLayout(this);
    ui->mainLayout->setSpacing(0);
    ui->mainLayout->setContentsMargins(0, 0, 0, 0);
    ui->titleLayout = new QHBoxLayout();
    ui->titleLayout->setObjectName(QStringLiteral("titleLayout"));
    ui->titleLayout->setSpacing(0);
    // Until a title is set, this spacer takes the free width and keeps the buttons at the right
    // edge.
    ui->titleSpacer = new QSpacerItem(40, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    ui->titleLayout->addItem(ui->titleSpacer);
    ui->mainLayout->addLayout(ui->titleLayout, 1);

    ui->menuButtonsLayout = new QVBoxLayout();
    ui->menuButtonsLayout->setObjectName(QStringLiteral("menuButtonsLayout"));
    ui->menuButtonsLayout->setSpacing(0);
    ui->menuButtons = new QWidget(this);
    ui->menuButtons->setObjectName(QStringLiteral("menuButtons"));
    ui->menuButtons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    ui->menuButtonsWidgetLayout = new QHBoxLayout(ui->menuButtons);
    ui->menuButtonsWidgetLayout->setObjectName(QStringLiteral("menuButtonsWidgetLayout"));
    ui->menuButtonsWidgetLayout->setSpacing(0);
    ui->menuButtonsWidgetLayout->setContentsMargins(0, 0, 0, 0);

    auto makeButton = [this](const char *name, const QString &tip, const QString &svg) {
        auto *button = new SvgToolButton(ui->menuButtons);
        button->setObjectName(QString::fromLatin1(name));
        button->setMinimumSize(40, 30);
        button->setIconSize(QSize(10, 10));
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(tip);
        button->setSvgFile(svg);
        ui->menuButtonsWidgetLayout->addWidget(button);
        return button;
    };
    // The creation order is the order on screen, from left to right: minimise, maximise, close.
    ui->minButton = makeButton("minButton", QStringLiteral("最小化"),
                               QStringLiteral(":/res/titlebar/icons/ic_min.svg"));
    ui->maxButton = makeButton("maxButton", QStringLiteral("最大化"), kMaxIcon);
    ui->closeButton = makeButton("closeButton", QStringLiteral("关闭"),
                                 QStringLiteral(":/res/titlebar/icons/ic_close.svg"));
    ui->menuButtonsLayout->addWidget(ui->menuButtons);
    // The expanding spacer below the buttons holds them at the top edge when the bar is taller
    // than they are.
    ui->menuButtonsLayout->addItem(
        new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    ui->mainLayout->addLayout(ui->menuButtonsLayout);

    Utils::loadQss(this, kTitleBarQss);
    // This order, close first, is the one getCaptionButtons() promises and PnWindow hands to its
    // event filter; it is the reverse of the order on screen.
    m_buttons = {ui->closeButton, ui->maxButton, ui->minButton};
    connect(ui->closeButton, &QAbstractButton::clicked, this, &TitleBar::onCloseButtonClicked);
    connect(ui->maxButton, &QAbstractButton::clicked, this, &TitleBar::onMaxButtonClicked);
    connect(ui->minButton, &QAbstractButton::clicked, this, &TitleBar::onMinButtonClicked);
    EventBus::instance()->subscribe(this, {BusEvent::skinChanged});
}

TitleBar::~TitleBar()
{
    // Undoes the constructor's subscription before the object goes away; both lists must name the
    // same events.
    EventBus::instance()->unsubscribe(this, {BusEvent::skinChanged});
    delete ui;
}

SvgToolButton *TitleBar::minButton() const
{
    return ui->minButton;
}

SvgToolButton *TitleBar::maxButton() const
{
    return ui->maxButton;
}

SvgToolButton *TitleBar::closeButton() const
{
    return ui->closeButton;
}

// Reads the window's flags once, so a later change of flags needs another call. A missing close
// hint disables the button but leaves it in place, whereas missing maximise or minimise hints hide
// theirs. Passing null unbinds the bar and leaves the buttons as they are.
void TitleBar::setWindow(QWidget *window)
{
    m_window = window;
    if (!window)
        return;
    const Qt::WindowFlags flags = window->windowFlags();
    ui->closeButton->setEnabled(flags.testFlag(Qt::WindowCloseButtonHint));
    ui->maxButton->setVisible(flags.testFlag(Qt::WindowMaximizeButtonHint));
    ui->minButton->setVisible(flags.testFlag(Qt::WindowMinimizeButtonHint));
}

// QLayout::removeItem() hands the item back without freeing it, hence the explicit delete. The
// null check lets the title setters run more than once.
void TitleBar::removeTitleSpacer()
{
    if (!ui->titleSpacer)
        return;
    ui->titleLayout->removeItem(ui->titleSpacer);
    delete ui->titleSpacer;
    ui->titleSpacer = nullptr;
}

void TitleBar::setTitleWidget(QWidget *widget)
{
    if (!widget)
        return;
    removeTitleSpacer();
    ui->titleLayout->insertWidget(0, widget, 1);
}

// The layout must not have a parent yet, since insertLayout() adopts it. insertLayout() is called
// without a stretch, so index 0 gets its stretch afterwards to fill the width as a title widget
// would.
void TitleBar::setTitleLayout(QLayout *layout)
{
    if (!layout)
        return;
    removeTitleSpacer();
    ui->titleLayout->insertLayout(0, layout);
    ui->titleLayout->setStretch(0, 1);
}

void TitleBar::insertMenuButton(QWidget *widget)
{
    ui->menuButtonsWidgetLayout->insertWidget(0, widget);
}

// Overrides the visibility that setWindow() took from the flags; whichever of the two runs later
// wins.
void TitleBar::setButtonsVisible(bool visible)
{
    ui->closeButton->setVisible(visible);
    ui->maxButton->setVisible(visible);
    ui->minButton->setVisible(visible);
}

void TitleBar::onCloseButtonClicked()
{
    // Without a connected receiver the signal returns false, and the window is closed here.
    if (emit requireClose())
        return;
    if (m_window)
        m_window->close();
}

void TitleBar::onMaxButtonClicked()
{
    // The flag is checked again because a double click arrives here even when the button is
    // hidden.
    if (!m_window || !m_window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
        return;
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void TitleBar::onMinButtonClicked()
{
    if (m_window)
        m_window->showMinimized();
}

void TitleBar::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        Utils::loadQss(this, kTitleBarQss);
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    // Tests the buttons held, not the one just pressed, so a right press during a left drag does
    // not end the drag.
    m_isPressed = m_movable && (event->buttons() & Qt::LeftButton);
    m_moveByHand = false;
    if (m_window) {
        m_pressGlobalPos = roundedGlobal(event);
        m_windowPosAtPress = m_window->pos();
    }
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
    if (!m_window || !(event->buttons() & Qt::LeftButton) || !m_isPressed)
        return;
    // Measured from the press, not from the previous move, so rounding cannot add up. With the
    // window at (100, 100), a press at (500, 300) and the pointer now at (530, 310), the target is
    // (130, 110).
    const QPoint target = m_windowPosAtPress + (roundedGlobal(event) - m_pressGlobalPos);
    if (!m_window->isWindow()) {
        // A dialog on its mask: the host is two levels up.
        QWidget *host =
            m_window->parentWidget() ? m_window->parentWidget()->parentWidget() : nullptr;
        m_window->move(Utils::clampPosition(target, m_window->size(), host));
        return;
    }
    // A failed system move is remembered until the next press or release, so the platform is asked
    // once per drag and the remaining moves go by hand.
    if (!m_moveByHand) {
        QWindow *handle = m_window->windowHandle();
        if (handle && handle->startSystemMove())
            return;
        m_moveByHand = true;
    }
    // By hand a maximised window stays where it is.
    if (!m_window->isMaximized())
        m_window->move(target);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_isPressed = false;
    m_moveByHand = false;
    QFrame::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    QFrame::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_window)
        onMaxButtonClicked();
}

// Maximising or restoring normally changes the bar's width, which makes this the place to keep the
// icon in step, also when the change did not come from the button. Comparing the file first avoids
// reloading the same icon on every resize step.
void TitleBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (!m_window)
        return;
    const bool maximized = m_window->isMaximized();
    const QString icon = maximized ? kNormalIcon : kMaxIcon;
    if (ui->maxButton->getSvgFile() != icon) {
        ui->maxButton->setSvgFile(icon);
        ui->maxButton->setToolTip(maximized ? QStringLiteral("向下还原")
                                            : QStringLiteral("最大化"));
    }
    ui->maxButton->update();
}
