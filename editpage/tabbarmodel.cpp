/*
 * Holds the tabs of a tab bar as a list of TabBarItem values and answers their properties through
 * roles. data() prefers the current name of the book or chapter stored in a tab over the stored
 * text. Adding, removing and moving are announced to views row by row, whereas setData() and edits
 * through getTabList() are silent. Since index() accepts rows past the end, data() and setData()
 * check hasRow() before they touch the list.
 */
#include "editpage/tabbarmodel.h"

#include "book/onebook.h"
#include "book/onechapter.h"

TabBarModel::TabBarModel(const QList<TabBarItem> &items, QObject *parent)
    : AbstractTabBarModel(parent)
    , m_items(items)
{}

TabBarModel::TabBarModel(QObject *parent)
    : TabBarModel(QList<TabBarItem>(), parent)
{}

QModelIndex TabBarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0 || parent.isValid())
        return QModelIndex();
    // No upper limit is tested, so a valid index does not prove that a tab exists there.
    return createIndex(row, 0);
}

int TabBarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

bool TabBarModel::hasRow(const QModelIndex &index) const
{
    // Also turns away indexes of another model, whose row numbers would mean nothing here.
    return index.isValid() && index.model() == this && index.row() < m_items.size();
}

QVariant TabBarModel::data(const QModelIndex &index, int role) const
{
    if (!hasRow(index))
        return QVariant();
    const TabBarItem &item = m_items.at(index.row());
    QString text = item.text;
    QIcon icon = item.icon;
    // Live text and icon of a book or chapter tab.
    if (item.data.metaType() == QMetaType::fromType<QSharedPointer<OneBook>>()) {
        // A null book pointer falls through and leaves the stored text and icon in force.
        if (const auto book = item.data.value<QSharedPointer<OneBook>>()) {
            if (role == TabRole::Text)
                text = book->getBookName();
            else if (role == TabRole::Icon)
                icon = book->getBookImage();
        }
    } else if (item.data.metaType() == QMetaType::fromType<QSharedPointer<OneChapter>>()) {
        // Only the name is live for a chapter; its icon remains the one stored in the item.
        if (const auto chapter = item.data.value<QSharedPointer<OneChapter>>();
            chapter && role == TabRole::Text)
            text = chapter->name();
    }

    switch (role) {
    case TabRole::Text:
        return text;
    case TabRole::Icon:
        return icon;
    case TabRole::TextColor:
        return item.textColor;
    case TabRole::SelectColor:
        return item.selectColor;
    case TabRole::ToolTip:
        return item.toolTip;
    case TabRole::TextAlignment:
        // Passed as a plain int, the form in which setData() reads it back.
        return int(item.textAlignment);
    case TabRole::MaxWidth:
        return item.maxWidth;
    case TabRole::MinWidth:
        return item.minWidth;
    case TabRole::Closeable:
        return item.closeable;
    case TabRole::Movable:
        return item.movable;
    case TabRole::OnlyRead:
        return item.onlyRead;
    case TabRole::ReadOnlyIcon:
        return item.readOnlyIcon;
    default:
        return QVariant();
    }
}

bool TabBarModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The range test relies on the roles from Text to ReadOnlyIcon being consecutive; a role added
    // outside them would be refused here.
    if (!hasRow(index) || role < TabRole::Text || role > TabRole::ReadOnlyIcon)
        return false;
    TabBarItem &item = m_items[index.row()];
    switch (role) {
    case TabRole::Text:
        // For a tab holding a book or chapter this is stored but not shown, as data() keeps
        // answering the live name.
        item.text = value.toString();
        break;
    case TabRole::Icon:
        item.icon = value.value<QIcon>();
        break;
    case TabRole::TextColor:
        item.textColor = value.value<QColor>();
        break;
    case TabRole::SelectColor:
        item.selectColor = value.value<QColor>();
        break;
    case TabRole::ToolTip:
        item.toolTip = value.toString();
        break;
    case TabRole::TextAlignment:
        item.textAlignment = Qt::Alignment(value.toInt());
        break;
    case TabRole::MaxWidth:
        item.maxWidth = value.toInt();
        break;
    case TabRole::MinWidth:
        item.minWidth = value.toInt();
        break;
    case TabRole::Closeable:
        item.closeable = value.toBool();
        break;
    case TabRole::Movable:
        item.movable = value.toBool();
        break;
    case TabRole::OnlyRead:
        item.onlyRead = value.toBool();
        break;
    case TabRole::ReadOnlyIcon:
        item.readOnlyIcon = value.value<QIcon>();
        break;
    }
    return true;
}

bool TabBarModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // A row equal to the size is allowed and appends.
    if (parent.isValid() || count <= 0 || row < 0 || row > m_items.size())
        return false;
    // Qt wants the last row inclusive: 3 tabs inserted at row 2 are announced as rows 2 to 4.
    beginInsertRows(QModelIndex(), row, row + count - 1);
    // The new tabs are blank and carry the defaults of TabBarItem, such as widths from 60 to 200,
    // until setData() fills them.
    m_items.insert(row, count, TabBarItem());
    endInsertRows();
    return true;
}

bool TabBarModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count <= 0 || row < 0 || row + count > m_items.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_items.remove(row, count);
    endRemoveRows();
    return true;
}

// The caller must make sure that row + 1 exists; moveItem() does so through its range check.
void TabBarModel::swapWithNext(int row)
{
    // Destination row + 2: the row lands just below its old neighbour, which is
    // also how the tab bar reads it (source row to destination - 1).
    beginMoveRows(QModelIndex(), row, row, QModelIndex(), row + 2);
    m_items.swapItemsAt(row, row + 1);
    endMoveRows();
}

bool TabBarModel::moveItem(int from, int to)
{
    const int n = int(m_items.size());
    // The target is the final position of the tab and not a gap, so unlike in insertRows() the
    // size itself is refused.
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    if (from == to)
        return true;
    // A far move is a chain of neighbour exchanges, each announced exactly, so
    // views and the tab bar always agree with the list.
    if (from < to) {
        // Carries the tab down one place at a time: in A B C D, moving 1 to 3 gives A C B D, then
        // A C D B.
        for (int r = from; r < to; ++r)
            swapWithNext(r);
    } else {
        // Going up, the exchange starts with the neighbour above: in A B C D, moving 3 to 1 gives
        // A B D C, then A D B C.
        for (int r = from - 1; r >= to; --r)
            swapWithNext(r);
    }
    return true;
}

int TabBarModel::addTab(const TabBarItem &item)
{
    // The row is taken before appending, so it is both the announced position and the answer to
    // the caller.
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
    return row;
}

void TabBarModel::insertTab(int index, const TabBarItem &item)
{
    // Out-of-range positions are clamped instead of refused: -1 inserts in front, and anything
    // past the end appends.
    const int row = qBound(0, index, int(m_items.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_items.insert(row, item);
    endInsertRows();
}

bool TabBarModel::removeTabs(int row, int count)
{
    return removeRows(row, count, QModelIndex());
}

QList<TabBarItem> &TabBarModel::getTabList()
{
    // Owners may change the fields of a tab in place, but adding or removing through this
    // reference would bypass the row announcements.
    return m_items;
}
