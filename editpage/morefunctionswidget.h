#pragma once

#include "editpage/fulltextsearchjob.h"
#include "net/deletiontexts.h"
#include "widgets/initwidget.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

class ChapterEdit;
class CustomCheckBox;
class OneBook;
class SvgToolButton;

// The tool panel of the edit page: the writing lock, sensitive words, the
// book-wide search, whole-book typesetting and quick input as large buttons,
// and three editor switches (focus mode, live sensitive words, paired
// punctuation).
class MoreFunctionsWidget : public InitWidget
{
    Q_OBJECT
public:
    // Confirmation seam: (title, text) -> accepted.
    using Confirm = std::function<bool(const QString &, const QString &)>;
    // Runs a modal dialog of the panel (the quick-input table, the start of a lock).
    using DialogRunner = std::function<void(QWidget *dialog)>;
    // The editor the author types into (the current tab's), or null.
    using TypingEditor = std::function<ChapterEdit *()>;

    MoreFunctionsWidget(QSharedPointer<OneBook> book, QWidget *parent = nullptr);
    ~MoreFunctionsWidget() override;

    void setConfirm(Confirm confirm);
    void setDialogRunner(DialogRunner runner);
    // Where the keyboard goes back after the typesetting's confirmation and where the keys
    // typed during the run go; without it they stay with the window's focus.
    void setTypingEditor(TypingEditor editor);

    // Coins are paid per started quarter hour of a time lock or per started
    // thousand words of a words lock; the price is two coins a unit.
    static int unlockUnits(bool isTime, qint64 remaining);
    // What a whole-book typesetting did: the chapters written, and the names of those left
    // as they were, by why.
    struct TypesetOutcome
    {
        int written = 0;
        // Their text is still in the cloud.
        QStringList inCloud;
        // Their stored text could not be read.
        QStringList unreadable;
        // Their typeset text could not be stored.
        QStringList failed;
        // A store failed because the disk is full.
        bool diskFull = false;
    };
    // Rewrites every chapter of entries (FullTextSearchJob::entries: the volumes, then the
    // outline) typeset, each with its old text kept as a history version first, and
    // announces each with BusEvent 37. A chapter whose text is still in the cloud, cannot be
    // read or cannot be stored is left as it is and named in the outcome. onChapter gets each
    // chapter's name before it is written. Any thread.
    static TypesetOutcome typesetWorker(const QList<FullTextSearchJob::Entry> &entries,
                                        const std::function<void(const QString &)> &onChapter = {});

    SvgToolButton *lockButton() const { return m_lockButton; }
    SvgToolButton *sensitiveButton() const { return m_sensitiveButton; }
    SvgToolButton *searchButton() const { return m_searchButton; }
    SvgToolButton *typesetButton() const { return m_typesetButton; }
    SvgToolButton *quickInputButton() const { return m_quickInputButton; }

Q_SIGNALS:
    void onHideButton();
    // A whole-book typesetting run has ended.
    void typesetFinished();

public Q_SLOTS:
    void onEventBus(int event, void *msg);
    void refreshLockButton();
    void typesetBook();

protected:
    void showEvent(QShowEvent *event) override;
    void init() override;

private:
    SvgToolButton *createFunctionButton(const QString &text, const QString &svg);
    void onLockButton();
    void releaseLock();
    void dealSensitive();
    void openQuickInput();
    void showDialogCompleteHelp();
    bool confirm(const QString &title, const QString &text);
    void runDialog(QWidget *dialog);
    struct TypesetRun;
    // The steps of a whole-book typesetting after its confirmation (GUI thread): the run on
    // the pool once the texts still in the cloud have come, then its end.
    void startTypesetJob(const QSharedPointer<TypesetRun> &run,
                         QList<FullTextSearchJob::Entry> entries,
                         const DeletionTexts::Outcome &fetched);
    void typesetEnded(const TypesetRun &run, const TypesetOutcome &outcome,
                      const QStringList &marked, DeletionTexts::Failure why);

    QSharedPointer<OneBook> m_book;
    QWidget *m_functionWidget = nullptr;
    CustomCheckBox *m_focusMode = nullptr;
    CustomCheckBox *m_autoSensitive = nullptr;
    CustomCheckBox *m_autoDialogComplete = nullptr;
    SvgToolButton *m_tipButton = nullptr;
    QWidget *m_hideButton = nullptr;
    SvgToolButton *m_lockButton = nullptr;
    SvgToolButton *m_sensitiveButton = nullptr;
    SvgToolButton *m_searchButton = nullptr;
    SvgToolButton *m_typesetButton = nullptr;
    SvgToolButton *m_quickInputButton = nullptr;
    Confirm m_confirm;
    DialogRunner m_dialogRunner;
    TypingEditor m_typingEditor;
    // The running typesetting's fetch of texts from the cloud; set when the panel goes.
    DeletionTexts::Stop m_typesetStop;
};
