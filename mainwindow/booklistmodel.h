#pragma once

#include "mainwindow/bookgroup.h"

#include <QAbstractListModel>

// The thin list model of the shelf and of the recycle bin: one row per book of
// a list owned by the showing widget. Role Qt::UserRole gives the row's
// QSharedPointer<OneBook>. The model shares the list's group, so the list never
// moves or goes away under it; the owner changes the list through removeRows or
// hands a new one over with setBookList.
class BookListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    BookListModel(BookGroupPtr list, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    void setBookList(BookGroupPtr list);
    const BookGroupPtr &bookList() const { return m_list; }

private:
    BookGroupPtr m_list;
};
