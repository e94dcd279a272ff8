#pragma once

#include "editpage/tabbaritem.h"
#include "widgets/initwidget.h"

#include <QPixmap>
#include <QSharedPointer>

#include <functional>

class ChapterEdit;
class CustomTabBar;
class EditPage;
class FindAndReplaceWidget;
class OneChapter;
class TabBarModel;
QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
class QStackedWidget;
QT_END_NAMESPACE

// One editor page of an edit page: a row of chapter tabs over a stack of
// chapter editors, with the find bar between them. Each tab holds one chapter
// and its ChapterEdit. A page that loses its last tab closes itself and
// reports onClosed.
class EditWidget : public InitWidget
{
    Q_OBJECT
public:
    // Menu seam: runs the tab menu at a global position and answers the chosen action.
    using MenuRunner = std::function<QAction *(QMenu *, const QPoint &)>;

    explicit EditWidget(EditPage *page);
    ~EditWidget() override;

    // Selects the chapter's tab, or adds one with a new editor.
    void openChapter(const QSharedPointer<OneChapter> &chapter);
    // Adds the tab at the front, takes its editor into this page and selects it.
    void addEditTab(const TabBarItem &item);
    int indexOfChapter(const QSharedPointer<OneChapter> &chapter) const;
    // The volume type of the chapter in the first tab; 0 without one.
    int getVolumeType() const;
    ChapterEdit *currentEdit() const;
    QList<QSharedPointer<OneChapter>> getChapters() const;
    // The editors of all tabs in tab order.
    QList<ChapterEdit *> editors() const;
    void applySettings();
    void applyTypesetSettings();
    void recountWords();
    // False while an editor holds changed text; that editor's save is started.
    bool requireClose() override;
    // The answer to a close request of the tab bar.
    bool closeTab(int index, bool force);
    void toggleFindBar();
    // Asks the tab bar to close the tab, as its close button does.
    void requestCloseTab(int index);

    CustomTabBar *tabBar() const { return m_tabBar; }
    TabBarModel *model() const { return m_model; }
    FindAndReplaceWidget *findBar() const { return m_findBar; }
    QMenu *tabMenu() const { return m_tabMenu; }
    QMenu *moveMenu() const { return m_moveMenu; }
    void setMenuRunner(MenuRunner runner);
    // Prepares the tab menu for the row as a right click shows it, then runs it.
    void showTabMenu(int index);
    // Fills the menu's entries for the row without running it.
    void prepareTabMenu(int index);

Q_SIGNALS:
    void onClosed(QWidget *page);
    void onTextCountAdd(qlonglong addCount);

public Q_SLOTS:
    void onEventBus(int event, void *msg);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void init() override;

private:
    void onTabChanged(int index);
    // Shows the tab's editor. It takes the keyboard when the author clicked the tab, or when
    // no name is being typed in place (mayTakeKeyboard).
    void showTab(int index, bool clicked);
    // False while a name editor of the catalogue, or any editor open in a list of the
    // window, holds the keyboard.
    bool mayTakeKeyboard() const;
    void loadIcons();
    QIcon iconFor(const QSharedPointer<OneChapter> &chapter) const;
    void connectEditor(ChapterEdit *editor);
    void disconnectEditor(ChapterEdit *editor);
    // Hands the row's tab to another page (null: a new one) and forgets it here.
    void moveTab(int row, EditWidget *target);
    void closeSoon();
    // Closes the tab of a chapter that goes to the recycle bin once what its editor holds
    // is stored; a failed save keeps it open.
    void closeRecycledTab(const QSharedPointer<OneChapter> &chapter);

    EditPage *m_page;
    CustomTabBar *m_tabBar = nullptr;
    FindAndReplaceWidget *m_findBar = nullptr;
    QStackedWidget *m_stack = nullptr;
    TabBarModel *m_model = nullptr;
    QMenu *m_tabMenu = nullptr;
    QMenu *m_moveMenu = nullptr;
    QAction *m_closeAction = nullptr;
    QAction *m_readOnlyAction = nullptr;
    QAction *m_newPageAction = nullptr;
    QAction *m_closeAllAction = nullptr;
    QPixmap m_chapterIcon;
    QPixmap m_outlineIcon;
    QPixmap m_readOnlyIcon;
    MenuRunner m_menuRunner;
    bool m_closing = false;
};
