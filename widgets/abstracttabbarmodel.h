#pragma once

#include "widgets/pnwidgets_global.h"

#include <QAbstractListModel>

// The data roles a tab bar model answers for each row. Plain numbers, so
// models can switch on the int role they are given.
namespace TabRole {
enum Role : int
{
    Text = 0,          // QString
    Icon = 1,          // QIcon, at the left of the text
    TextColor = 2,     // QColor when not selected
    SelectColor = 3,   // QColor when selected
    ToolTip = 4,       // QString; empty: the text when it does not fit
    TextAlignment = 5, // Qt::Alignment; left and vertically centred when absent
    MaxWidth = 6,      // int; also the width of a non-expanding bar; <= 0: none
    MinWidth = 7,      // int; <= 0: none
    Closeable = 8,     // bool
    Movable = 9,       // bool
    OnlyRead = 10,     // bool: draw the read-only mark
    ReadOnlyIcon = 11, // QIcon: the read-only mark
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
