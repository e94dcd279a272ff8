#pragma once

#include "editpage/tabbaritem.h"
#include "widgets/abstracttabbarmodel.h"

#include <QList>

// The list model behind the program's tab bars: the chapter tabs of an editor
// area and the book tabs of the main window. A tab that stands for a book or a
// chapter shows its current name (and a book its cover) at every paint, so a
// rename needs no notification. GUI thread only.
class TabBarModel : public AbstractTabBarModel
{
    Q_OBJECT
public:
    explicit TabBarModel(const QList<TabBarItem> &items = {}, QObject *parent = nullptr);
    explicit TabBarModel(QObject *parent);

    // Rows past the end stay addressable (the tab bar asks for one past the
    // last row); negative rows and other columns are invalid.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Stores without a change notification: the bar reads it at its next repaint.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Moves the item at from to to; the items between shift towards from.
    bool moveItem(int from, int to) override;

    int addTab(const TabBarItem &item);
    void insertTab(int index, const TabBarItem &item);
    bool removeTabs(int row, int count);
    bool removeTab(int row, int count = 1) { return removeTabs(row, count); }
    // The items themselves, for the owners to find a tab and change it in place.
    QList<TabBarItem> &getTabList();

private:
    bool hasRow(const QModelIndex &index) const;
    // Exchanges the rows at row and row + 1, announced as row moving below its neighbour.
    void swapWithNext(int row);

    QList<TabBarItem> m_items;
};
