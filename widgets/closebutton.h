#pragma once

#include "widgets/svgpushbutton.h"

// The close button inside a tab, sized like the style's tab close indicator.
class PNWIDGETS_EXPORT CloseButton : public SvgPushButton
{
    Q_OBJECT
public:
    explicit CloseButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
};
