#pragma once

#include "book/clouddeletions.h"
#include "net/conflictitem.h"
#include "widgets/initwidget.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

class ChapterListDelegate;
class ChapterListModel;
class LoadingDialog;
class OneBook;
class OneChapter;
class OneSubsection;
class OutlineListDelegate;
class OutlineListModel;
class RecycleListModel;
QT_BEGIN_NAMESPACE
class QAction;
class QListView;
class QMenu;
class QModelIndex;
QT_END_NAMESPACE

// The left panel of a book's edit page: the book's header (cover, name, words,
// cloud id, settings, upload, pull), "新建章节"/"新建分卷", and three lists
// over one stack: the volumes with their chapters, the outline, and the
// recycle bin. Lists load on the thread pool at the first show; every change
// goes through the book model and shows as a failure notice when it fails.
class CatalogueWidget : public InitWidget
{
    Q_OBJECT
public:
    // The ids of the tab buttons, which are also the stack pages.
    enum Page
    {
        ChapterPage = 0,
        OutlinePage = 1,
        RecyclePage = 2,
    };
    // Confirmation seam: (title, text, position in the top-level window) -> accepted.
    using Confirm = std::function<bool(const QString &, const QString &, const QPoint &)>;
    // Menu seam: runs the menu at a global position and answers the chosen action.
    using MenuRunner = std::function<QAction *(QMenu *, const QPoint &)>;

    CatalogueWidget(QWidget *parent, QSharedPointer<OneBook> book);
    ~CatalogueWidget() override;

    QSharedPointer<OneBook> getBook() const { return m_book; }
    ChapterListModel *chapterModel() const { return m_chapterListModel; }
    OutlineListModel *outlineModel() const { return m_outlineListModel; }
    RecycleListModel *recycleModel() const { return m_recycleListModel; }
    // The id of the tab in front (Page).
    int currentPage() const;
    bool isReverseOrder() const;

    // Sets the visible entries and texts of the chapter (or outline) menu for
    // the list's current selection, as a right-click shows it.
    QMenu *prepareChapterMenu();
    QMenu *prepareOutlineMenu();
    QMenu *pullMenu() const { return m_pullMenu; }

    void setConfirm(Confirm confirm);
    void setMenuRunner(MenuRunner runner);

    // Whether the author is typing a name in place in the chapter or outline list.
    bool isNaming() const;

Q_SIGNALS:
    void onHideButton();
    void onOpenChapter(QSharedPointer<OneChapter> chapter);
    void
    onOutPutDocx(QSharedPointer<OneChapter> chapter = QSharedPointer<OneChapter>(),
                 QSharedPointer<OneSubsection> oneSubsection = QSharedPointer<OneSubsection>());
    // The first load of the lists has completed (models exist from here on).
    void listsLoaded();
    // A reload of the recycle list has completed.
    void recycleLoaded();

public Q_SLOTS:
    void setOneBook(QSharedPointer<OneBook> book);
    void onItemClicked(const QModelIndex &index);
    void onChapterItemDoubleClicked(const QModelIndex &index);
    void onChapterItemMenu(const QPoint &pos);
    void onRecycleItemMenu(const QPoint &pos);
    void newChapter();
    void newSubsection();
    void onOutlineItemDoubleClicked(const QModelIndex &index);
    void onOutlineItemMenu(const QPoint &pos);
    void onEventBus(int event, void *msg);
    void showChapterHistory();
    // rowId: the volume's or chapter's row, now in the recycle bin; the answer acts on it
    // by id (CloudDeletions::answered): a refused or unanswered deletion leaves it its cloud
    // link, and the next pull sends the deletion again.
    void deleteCloudSub(const QString &name, qint64 subId, qint64 rowId = 0);
    void deleteCloudChap(const QString &name, int subType, qint64 subId, qint64 chapId,
                         qint64 rowId = 0);
    void showChapterDetails(const QPoint &point, const QPoint &select);

protected:
    void init() override;
    void showEvent(QShowEvent *event) override;

private:
    // Header, lists, menus
    void refreshBook();
    void onBookLoaded();
    // Every reload of the chapter and outline lists comes here (sort: re-sort by the links
    // first). While a name is typed in either list the reload waits for it to end.
    void reloadLists(bool sort = true);
    // A name editor has gone: the reload it held runs, a new chapter named opens.
    void onNameClosed();
    // Ends the name being typed, saving it, as a click elsewhere does.
    void endNaming();
    QSharedPointer<OneChapter> currentChapter() const;
    QSharedPointer<OneSubsection> currentSubsection() const;
    void setReverseOrder(bool reverse);
    void createMenus();
    void connectSignals();
    void showBookSettings();
    void dispatchChapterMenu(QAction *action, const QPoint &pos, const QPoint &position);
    void dispatchOutlineMenu(QAction *action, const QPoint &pos, int row);
    void copyToClipboard(const QString &text);
    QAction *runMenu(QMenu *menu);
    void toggleGroup(const QModelIndex &index);
    void editRow(QListView *view, const QModelIndex &index, bool select);

    // Create, delete, recycle
    void deleteItem(const QPoint &pos, const QPoint &position);
    void deleteOutline(const QPoint &pos, int row);
    // A chapter whose text never came here gets it from its cloud copy before it goes to
    // the recycle bin, which then holds it once the cloud copy goes with the deletion.
    // deletion runs once every text is here; when one cannot be had, the deletion of what
    // says so and nothing is deleted.
    void deleteWithTexts(const QList<QSharedPointer<OneChapter>> &chapters, const QString &what,
                         QWidget *where, const std::function<void()> &deletion);
    // Ends the text fetch of a deletion still running: the book goes, or another deletion
    // starts; the deletion is then not done.
    void endDeletionFetch();
    // The deletions themselves, of the volume (chapter null) or chapter, of the outline entry.
    void removeFromBook(const QSharedPointer<OneSubsection> &volume,
                        const QSharedPointer<OneChapter> &chapter);
    void removeOutline(const QSharedPointer<OneChapter> &entry);
    void loadRecycle();
    void onRecycleLoaded(const QList<QSharedPointer<OneSubsection>> &volumes);
    bool confirm(const QString &title, const QString &text, QListView *view, const QPoint &pos);
    void restoreOrPurge(bool restore, const QPoint &position);
    // Deletes the recycled chapter for good; a cloud deletion of it still unconfirmed is
    // asked once more when askCloud (else its volume's deletion takes it). Its link is read
    // first: a read that fails purges nothing, and says so (log, *error).
    bool purge(const QSharedPointer<OneChapter> &chapter, bool askCloud, QString *error);
    void resetLists();

    // Cloud
    bool checkBookIdle();
    void uploadCloud();
    void pullCloud(bool full);
    void onSyncStateChanged();
    // A cloud deletion not sent, said (log and notice); the link stays for the pull to send.
    void cloudDeletionFailed(const QString &text, QWidget *where);
    // The cloud's answer to the deletion of what, told where the author sees it.
    void toldDeletion(CloudDeletions::Answer answer, const QString &what, const QString &message,
                      QWidget *where);
    // Offers chapters changed here and in the cloud; the window takes the keyboard, so it
    // waits while a name is being typed.
    void offerConflicts(const QList<ConflictItem> &conflicts);

    struct Ui;
    std::unique_ptr<Ui> ui;
    QSharedPointer<OneBook> m_book;
    // The running text fetch of a deletion (see deleteWithTexts), and its indicator.
    std::shared_ptr<std::atomic<bool>> m_deletionStop;
    QPointer<LoadingDialog> m_deletionLoading;
    ChapterListModel *m_chapterListModel = nullptr;
    ChapterListDelegate *m_chapterListDelegate = nullptr;
    OutlineListModel *m_outlineListModel = nullptr;
    OutlineListDelegate *m_outlineListDelegate = nullptr;
    RecycleListModel *m_recycleListModel = nullptr;
    ChapterListDelegate *m_recycleListDelegate = nullptr;
    QMenu *m_pullMenu = nullptr;
    QMenu *m_chapterMenu = nullptr;
    QMenu *m_outlineMenu = nullptr;
    QMenu *m_chapterCopyMenu = nullptr;
    QMenu *m_outlineCopyMenu = nullptr;
    QWidget *m_recycleEmptyWidget = nullptr;
    Confirm m_confirm;
    MenuRunner m_menuRunner;
    // A load of the lists is on the pool; shows of the panel meanwhile start none.
    bool m_loading = false;
    // A reload that waits for the name being typed (and whether it sorts).
    bool m_reloadHeld = false;
    bool m_sortHeld = false;
    // The chapter or outline entry just made, while its first name is typed; it opens once
    // the name is saved and its editor gone.
    QSharedPointer<OneChapter> m_newEntry;
    QSharedPointer<OneChapter> m_openNamed;
    QList<ConflictItem> m_heldConflicts;
};
