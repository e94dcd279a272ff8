#pragma once

#include "mainwindow/bookgroup.h"
#include "ui/framework/pndialog.h"

#include <memory>

class BookListModel;
class BookRecycleDelegate;
class OneBook;

// The recycle bin of the signed-in user's books: restore one (its file gets its
// name back and the shelf reloads), delete one for good, or empty the bin after a
// confirmation. The recycled books stay open while the dialog lives.
class BookRecycleDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit BookRecycleDialog(QWidget *parent);
    ~BookRecycleDialog() override;

    void onBookButtonClicked(const QModelIndex &index, qsizetype button);
    void onDeleteAllClicked();
    const BookGroupPtr &getBooks() const { return m_books; }

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    struct Ui;

    void loadStyle();
    void updateCount();
    void toast(const QString &text, int type);

    std::unique_ptr<Ui> ui;
    BookGroupPtr m_books;
    BookListModel *m_model = nullptr;
    BookRecycleDelegate *m_delegate = nullptr;
};
