#pragma once

#include "mainwindow/bookgroup.h"
#include "ui/framework/pndialog.h"

#include <functional>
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
    // Whether a book of the shelf holds the cloud book of that id.
    using ShelfHolds = std::function<bool(qint64 yunId)>;

    // Without shelfHolds, the user's book files are read to tell.
    explicit BookRecycleDialog(QWidget *parent, ShelfHolds shelfHolds = {});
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
    // Restores a recycled book: its file gets its name back. It never makes two books of
    // the shelf on one cloud book: a deletion of its cloud book still waiting is called
    // off, and when a shelf book holds that cloud book meanwhile, it comes back unlinked.
    bool restore(const QSharedPointer<OneBook> &book, QString *error);
    // Before the file goes for good: a cloud deletion it marks as waiting is in the list of
    // waiting deletions; false, with the reason, when it cannot be put there.
    bool keepWaitingDeletion(const QSharedPointer<OneBook> &book, QString *error);
    bool shelfHolds(qint64 yunId) const;

    std::unique_ptr<Ui> ui;
    BookGroupPtr m_books;
    BookListModel *m_model = nullptr;
    BookRecycleDelegate *m_delegate = nullptr;
    ShelfHolds m_shelfHolds;
};
