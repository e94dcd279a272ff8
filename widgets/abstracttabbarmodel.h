#pragma once

#include "widgets/pnwidgets_global.h"

#include <QAbstractListModel>

// The data roles a tab bar model answers for each row. Plain numbers, so
// models can switch on the int role they are given; above Qt::UserRole, so no
// role means what Qt gives the same number (font, background, ...), and item
// views and the model tester read the models as Qt defines them. Nothing
// stores these numbers.
namespace TabRole {
enum Role : int
{
    Text = Qt::UserRole, // QString
    Icon,                // QIcon, at the left of the text
    TextColor,           // QColor when not selected
    SelectColor,         // QColor when selected
    ToolTip,             // QString; empty: the text when it does not fit
    TextAlignment,       // Qt::Alignment; left and vertically centred when absent
    MaxWidth,            // int; also the width of a non-expanding bar; <= 0: none
    MinWidth,            // int; <= 0: none
    Closeable,           // bool
    Movable,             // bool
    OnlyRead,            // bool: draw the read-only mark
    ReadOnlyIcon,        // QIcon: the read-only mark
};
}

// Base of the models that drive a CustomTabBar: one row per tab.
class PNWIDGETS_EXPORT AbstractTabBarModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit AbstractTabBarModel(QObject *parent = nullptr);

    // Moves the item at row from to row to with the row-move notifications;
    // true when done. Called while the user drags a tab.
    virtual bool moveItem(int from, int to) = 0;

    // Not checked against the row count: the bar asks for one past the last row.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
};
