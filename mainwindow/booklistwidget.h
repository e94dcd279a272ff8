#pragma once

#include "mainwindow/bookgroup.h"
#include "net/cloudbook.h"
#include "widgets/emptywidget.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class BookGroupButton;
class BookListDelegate;
class BookListModel;
class LoadingDialog;
class OneBook;
QT_BEGIN_NAMESPACE
class QAbstractButton;
class QAction;
class QButtonGroup;
class QListView;
class QMenu;
QT_END_NAMESPACE

// The order of the shelf's cards; the index of the entry in the "排序方式" menu.
enum BookSortType : int
{
    UpdatedDesc = 0,
    CreatedDesc = 1,
    UpdatedAsc = 2,
    CreatedAsc = 3,
};

// The book shelf of the my-writing page: the signed-in user's books as cards,
// one group at a time, with the group bar, the cloud-sync and new-book buttons
// and one context menu that carries every book command (create, edit, move to a
// group, recycle, import, export, back up, cloud upload and pull). Asked before
// the window closes: refuses while a book is busy and uploads pending books.
class BookListWidget : public EmptyWidget
{
    Q_OBJECT
public:
    using Books = QList<QSharedPointer<OneBook>>;
    // What the file and folder choosers are asked; the answer is the chosen path, or
    // empty when the author cancelled.
    enum class FileAsk
    {
        OpenFile,
        SaveFile,
        Folder,
    };
    using FileChooser = std::function<QString(FileAsk kind, const QString &caption,
                                              const QString &proposed, const QString &filter)>;
    // True while something (an editing tab, a save of its text) still holds the book,
    // so its file must not move yet.
    using HoldCheck = std::function<bool(const QSharedPointer<OneBook> &book)>;

    explicit BookListWidget(QWidget *parent = nullptr);
    ~BookListWidget() override;

    bool requireClose() override;

    // Loads the books again on the thread pool; a call while a load runs is dropped
    // with its done, and a call during a cloud fetch runs once when the fetch ends.
    void reloadBooks(std::function<void()> done = {});
    // The group bar and the grid again from the groups in memory.
    void rebuildShelf();
    QSharedPointer<OneBook> selectedBook() const;
    // False, after a toast with the reason and the file's place, for an unreadable file.
    bool checkReadable(const QSharedPointer<OneBook> &book);
    // False, after the busy toast, while a job of the book runs (or, as checkReadable,
    // for an unreadable file).
    bool checkBookIdle(const QSharedPointer<OneBook> &book);
    bool forEachBook(const std::function<bool(const QSharedPointer<OneBook> &)> &fn) const;
    // Every readable book of the shelf now, groups in order: what waiting loops walk.
    Books booksSnapshot() const;
    bool isOnShelf(const QSharedPointer<OneBook> &book) const;
    void updateBookItem(const QSharedPointer<OneBook> &book);
    void addBookToGroup(const QSharedPointer<OneBook> &book);

    // Commands of the menu (shelf commands, import, export and backup, cloud)
    void openSelectedBook();
    void createBook();
    void modifyBook();
    void moveBookToGroup(QAction *action);
    void recycleBook();
    void showRecycleBin();
    void importBookFile();
    void importTxtFile();
    void exportTxt(bool single);
    void exportDocx();
    void exportEpub();
    void backupBookFile();
    void loadCloudBooks(bool manual);
    void onCloudBooks(const QList<CloudBook> &books, bool ok, const QString &message);
    void pullCloudBook(const QSharedPointer<OneBook> &book);
    void pullSelectedBook();
    void uploadSelectedBook();
    void uploadBookAndWait(const QSharedPointer<OneBook> &book, bool onlyWhenNeeded);

    void setFileChooser(FileChooser chooser);
    static void setHoldCheck(HoldCheck check);

    // The shelf's state, for the my-writing page and for tests.
    const QList<BookGroupPtr> &getGroups() const { return m_groups; }
    QString getSelectedGroup() const { return m_selectedGroup; }
    int getSortType() const { return m_sortType; }
    bool isLoading() const { return m_loading; }
    QListView *getListView() const;
    BookListModel *getModel() const { return m_model; }
    QMenu *getBookMenu() const { return m_bookMenu; }
    QMenu *getGroupMenu() const { return m_groupMenu; }
    QMenu *getSortMenu() const { return m_sortMenu; }
    QMenu *getGroupButtonMenu() const { return m_groupButtonMenu; }
    QList<QPointer<BookGroupButton>> getGroupButtons() const { return m_groupButtons; }

    // Sorts the list in place by the sort type (values outside 0-3 sort as 0).
    static void sortBooks(Books &books, int sortType);
    // The proposed name of a book-file backup: the name and the day as yyyyMMdd.
    static QString backupProposedName(const QString &bookName, const QDate &day);
    // The folder a per-chapter export writes into: never the chosen folder itself nor
    // outside it.
    static QString exportFolder(const QString &chosen, const QString &bookName);
    // An export failure as the toast shows it: at most 200 characters, lines as <br/>.
    static QString shortenExportMessage(const QString &message);

signals:
    // A load has put its groups on the shelf (tests and the benchmark wait for it).
    void booksLoaded();

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;
    void showEvent(QShowEvent *event) override;

private:
    struct Ui;
    // Puts the book into its group's list (a new group when none has its name).
    void placeInGroup(const QSharedPointer<OneBook> &book);

    void initMenus();
    void onGroupButtonClicked(QAbstractButton *button);
    void showGroupButtonMenu(QAbstractButton *button);
    void showContextMenu(const QPoint &pos);
    void onSortTriggered(QAction *action);
    static QList<BookGroupPtr> loadBookGroups(qint64 userId, const Books &open);
    QString chooseFile(FileAsk kind, const QString &caption, const QString &proposed,
                       const QString &filter);
    bool confirm(const QString &title, const QString &content);
    // A feature toast at the top centre for 4000 ms, as plain text.
    void toast(const QString &text, int type = 0, QWidget *parent = nullptr);
    // Waits, keeping the window responsive, until nothing holds the book; false on time-out.
    bool waitUntilReleased(const QSharedPointer<OneBook> &book);
    void finishFetch();
    static HoldCheck &holdCheck();
    // Sends the cloud deletion of a recycled book; a confirmed one leaves the pending
    // deletions. answered (may be empty) runs with the outcome on the GUI thread.
    void sendBookDeletion(qint64 userId, qint64 yunId, const QString &name,
                          std::function<void(bool ok)> answered);
    // Sends every pending book deletion again, one after another, waiting for each; false
    // (the author told) when the list of them cannot be read: those the recycled files
    // keep are sent all the same.
    bool resendBookDeletions(qint64 userId);
    // Moves a book whose cloud copy another computer deleted to the recycle bin; false
    // (logged) when it could not move.
    bool recycleDeletedElsewhere(const QSharedPointer<OneBook> &book);
    // The cloud books the recycle bin holds: those of its books and those whose deletion
    // waits for the cloud's confirmation. No cloud book list makes a shelf book of them.
    static QSet<qint64> cloudBooksInRecycleBin(qint64 userId);

    std::unique_ptr<Ui> ui;
    QList<BookGroupPtr> m_groups;
    BookListDelegate *m_delegate = nullptr;
    BookListModel *m_model = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    QList<QPointer<BookGroupButton>> m_groupButtons;
    QString m_selectedGroup;
    int m_sortType = BookSortType::UpdatedDesc;
    QMenu *m_bookMenu = nullptr;
    QMenu *m_groupMenu = nullptr;
    QMenu *m_groupButtonMenu = nullptr;
    QMenu *m_sortMenu = nullptr;
    bool m_loading = false;
    QPointer<LoadingDialog> m_loadingDialog;

    // The cloud fetch run in progress
    bool m_fetchRunning = false;
    bool m_fetchManual = false;
    bool m_reloadQueued = false;
    // A load ran while an import put its book in place: load once more when it ends.
    bool m_reloadAfterLoad = false;
    // Books TXT imports are building: not in the book folder's listing yet, kept on the
    // shelf by every load until their import ends.
    Books m_importing;
    QPointer<LoadingDialog> m_fetchDialog;
    QList<std::function<void()>> m_queuedDone;

    FileChooser m_fileChooser;
};
