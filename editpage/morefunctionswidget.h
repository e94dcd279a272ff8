#pragma once

#include "widgets/initwidget.h"

#include <QSet>
#include <QSharedPointer>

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
    // Rewrites every chapter and outline entry of the book typeset, each with
    // its old text kept as a history version first, and announces each with
    // BusEvent 37. Chapters whose text is only in the cloud are left alone, and so are
    // those whose ids are in kept (their tabs marked 只读). onChapter gets each chapter's
    // name before it is written. Any thread.
    static int typesetWorker(const QSharedPointer<OneBook> &book,
                             const std::function<void(const QString &)> &onChapter = {},
                             const QSet<qint64> &kept = {});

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
};
