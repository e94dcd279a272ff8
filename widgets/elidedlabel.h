#pragma once

#include "widgets/pnwidgets_global.h"

#include <QLabel>

// A label that cuts its text with an ellipsis at the right instead of
// growing; a word-wrapped one fills the lines that fit its height first.
class PNWIDGETS_EXPORT ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void paintEvent(QPaintEvent *event) override;
};
