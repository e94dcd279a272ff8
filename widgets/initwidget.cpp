#include "widgets/initwidget.h"

InitWidget::InitWidget(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{}

InitWidget::~InitWidget() = default;

bool InitWidget::requireClose()
{
    return true;
}

void InitWidget::init()
{}

bool InitWidget::getIsInit() const
{
    return isInit;
}

void InitWidget::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (isInit)
        return;
    // Set first: a show triggered from inside init() must not run it again.
    isInit = true;
    init();
}
