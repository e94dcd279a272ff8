#pragma once

#include "widgets/pnwidgets_global.h"

#include <QFrame>

// A plain separator line; its shape and colour come from its creator and
// the style sheets.
class PNWIDGETS_EXPORT CustomLine : public QFrame
{
    Q_OBJECT
public:
    explicit CustomLine(QWidget *parent = nullptr);
};
