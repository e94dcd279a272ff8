#pragma once

#include "widgets/pnwidgets_global.h"

#include <QCheckBox>

// A check box drawn as a switch at the right, with its text at the left.
class PNWIDGETS_EXPORT CustomCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit CustomCheckBox(const QString &text, QWidget *parent = nullptr);
    explicit CustomCheckBox(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
