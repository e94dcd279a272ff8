#pragma once

#include "widgets/pnwidgets_global.h"

#include <QWidget>

class FlowLayout;

// A widget whose children flow into rows.
class PNWIDGETS_EXPORT FlowWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FlowWidget(QWidget *parent = nullptr);

    void addWidget(QWidget *widget);
    FlowLayout *getFlowLayout() const;

private:
    FlowLayout *flowLayout;
};
