#pragma once

#include "editpage/fulltextfinditem.h"
#include "editpage/fulltextreplacejob.h"
#include "editpage/fulltextsearchjob.h"
#include "net/deletiontexts.h"
#include "ui/framework/entitymodel.h"
#include "ui/framework/pndialog.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FullTextSearchDelegate;
class OneChapter;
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
    // The end of a replace (GUI thread): what was written, what not and why.
    void replaceFinished(const FullTextReplaceJob::Outcome &outcome, DeletionTexts::Failure why);

    // What a search or a replace goes through: every chapter, those whose text is still in
    // the cloud marked, with why their texts could not be had.
    using WithTexts = std::function<void(const QList<FullTextSearchJob::Entry> &entries,
                                         const DeletionTexts::Outcome &fetched)>;
    // Brings the texts still in the cloud first, then hands the chapters to next (GUI
    // thread). next never runs once stopFetch ended the fetch.
    void fetchCloudTexts(const WithTexts &next);
    // Ends the running fetch of texts, if one runs; true when one did.
    bool stopFetch();
    // Runs work on the search's pool; finished follows queued on this dialog.
    void startJob(std::function<void()> work, std::function<void()> finished);

    // Steps of a running search, on the GUI thread.
    void startSearchJob(const QString &text, bool searchTitle,
                        const QList<FullTextSearchJob::Entry> &entries,
                        const DeletionTexts::Outcome &fetched);
    void addHit(const FullTextFindItem &item);
    void showProgress(qint64 total);
    // What a search ended with, the chapters not searched (their texts still in the cloud)
    // with why their texts could not be had.
    struct SearchEnd
    {
        // The search looked through every chapter (it was not stopped).
        bool complete = false;
        QStringList unreadable;
        QStringList notSearched;
        DeletionTexts::Failure why = DeletionTexts::Failure::None;
    };
    void searchFinished(const QString &text, const SearchEnd &end);
    bool hasSelectedItem() const;
    // Asks the running search to stop; one still waiting for texts from the cloud ends here.
    void stopSearch();
    // Marks the running search's state closed: it stops and reports nothing more.
    void closeSearch();

    struct Ui;
    std::unique_ptr<Ui> ui;
    QSharedPointer<OneBook> m_book;
    FullTextSearchModel *m_model = nullptr;
    FullTextSearchDelegate *m_delegate = nullptr;
    // Shared with the running search job; a new one per job.
    QSharedPointer<FullTextSearchState> m_searchState;
    // The text the running search looks for.
    QString m_searchText;
    // The running fetch of texts still in the cloud, of a search or a replace; null when none.
    DeletionTexts::Stop m_fetchStop;
    bool m_searching = false;
    bool m_replacing = false;
    // The running search began before the last replace: its end searches again.
    bool m_searchAgain = false;
    // The failures the last complete search told (chapters not searched, unreadable ones):
    // each is told once while it lasts, not again at every key typed in the field.
    QStringList m_toldFailures;
    QPointer<LoadingDialog> m_loading;
    // The shown chapter's text as stored; null while none is shown or its
    // text cannot be read, so nothing is saved over it.
    QString m_shownText;
    // Set while chapEdit is being filled: the fill saves nothing.
    bool m_loadingText = false;
};
