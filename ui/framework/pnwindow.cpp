#include "ui/framework/pnwindow.h"

#include "ui/framework/titlebar.h"

PnWindow::PnWindow(QWidget *parent, Qt::WindowFlags flags)
    : InitWidget(parent, CustomEventFilter::framelessFlags(flags))
{
    // The system caption is replaced by the title bar; the window still
    // resizes by its borders unless it asked to be frameless itself.
    m_eventFilter.watch(this, flags.testFlag(Qt::FramelessWindowHint));
}

PnWindow::~PnWindow() = default;

void PnWindow::setTitleBar(TitleBar *bar, QWidget *titleWidget)
{
    m_titleBar = bar;
    if (!bar)
        return;
    bar->setWindow(this);
    bar->setTitleWidget(titleWidget);
    m_eventFilter.setButtons(bar->getCaptionButtons());
}

void PnWindow::setTitleBar(TitleBar *bar, QLayout *titleLayout)
{
    m_titleBar = bar;
    if (!bar)
        return;
    bar->setWindow(this);
    bar->setTitleLayout(titleLayout);
    m_eventFilter.setButtons(bar->getCaptionButtons());
}

bool PnWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    return m_eventFilter.nativeEvent(eventType, message, result, this);
}
