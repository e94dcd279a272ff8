/*
 * Hands its children to a FlowLayout that it creates and installs, and which Qt deletes with it.
 */
#include "widgets/flowwidget.h"

#include "widgets/flowlayout.h"

FlowWidget::FlowWidget(QWidget *parent)
    : QWidget(parent)
    , flowLayout(new FlowLayout(this, -1, -1, -1))
{
    setLayout(flowLayout);
}

void FlowWidget::addWidget(QWidget *widget)
{
    flowLayout->addWidget(widget);
}

FlowLayout *FlowWidget::getFlowLayout() const
{
    return flowLayout;
}
