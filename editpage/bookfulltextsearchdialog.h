#pragma once

#include "editpage/fulltextfinditem.h"
#include "ui/framework/entitymodel.h"
#include "ui/framework/pndialog.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class FullTextSearchDelegate;
class FullTextSearchState;
class LoadingDialog;
class OneBook;

using FullTextSearchModel = EntityModel<FullTextFindItem>;

// Searches the stored text (and optionally the names) of every chapter of one
// book, lists the chapters found with the sentence around the first match,
// shows the chosen one in an editor that saves as it is edited, renames it,
// replaces in every found chapter at once and opens a found chapter in the
// edit page. The opener runs it modally and destroys it when exec returns.
class BookFullTextSearchDialog : public PnDialog
{
    Q_OBJECT
public:
    BookFullTextSearchDialog(const QSharedPointer<OneBook> &book, const QString &text,
                             QWidget *parent);
    BookFullTextSearchDialog(const QSharedPointer<OneBook> &book, QWidget *parent);
    ~BookFullTextSearchDialog() override;

    // A search job is running.
    bool isSearching() const { return m_searching; }
    // A replace job is running.
    bool isReplacing() const { return m_replacing; }
    FullTextSearchModel *model() const { return m_model; }

    void done(int result) override;

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyStyle();
    void setReplaceVisible(bool open);
    void doSearch(const QString &text);
    void selectFindItem(int row);
    void textChanged();
    void updateChapterTitle(const FullTextFindItem &item, int count);
    void openSelectedChapter();
    void renameSelectedChapter();
    void replaceInAllChapters();

    // Steps of a running search, on the GUI thread.
    void addHit(const FullTextFindItem &item);
    void showProgress(qint64 total);
    // complete: the search looked through every chapter (it was not stopped).
    void searchFinished(const QString &text, bool complete, const QStringList &unreadable);
    bool hasSelectedItem() const;
    // Marks the running search's state closed: it stops and reports nothing more.
    void closeSearch();

    struct Ui;
    std::unique_ptr<Ui> ui;
    QSharedPointer<OneBook> m_book;
    FullTextSearchModel *m_model = nullptr;
    FullTextSearchDelegate *m_delegate = nullptr;
    // Shared with the running search job; a new one per job.
    QSharedPointer<FullTextSearchState> m_searchState;
    bool m_searching = false;
    bool m_replacing = false;
    // The running search began before the last replace: its end searches again.
    bool m_searchAgain = false;
    QPointer<LoadingDialog> m_loading;
    // The shown chapter's text as stored; null while none is shown or its
    // text cannot be read, so nothing is saved over it.
    QString m_shownText;
    // Set while chapEdit is being filled: the fill saves nothing.
    bool m_loadingText = false;
};
