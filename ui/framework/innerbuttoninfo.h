#pragma once

#include <QRect>

// Geometry and state of one button drawn inside a list item.
struct InnerButtonInfo
{
    // Size of the button and its offset inside the item, read by alignment.
    QRect rect = QRect(0, 0, 60, 28);
    // Honoured bits: Qt::AlignRight, Qt::AlignHCenter, Qt::AlignBottom,
    // Qt::AlignVCenter; otherwise left and top.
    int alignment = Qt::AlignLeft;
    bool visible = true;
    // An enabled button reacts to the mouse and sets the cursor.
    bool enabled = true;
    int cursor = Qt::ArrowCursor;
};
