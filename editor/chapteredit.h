#pragma once

#include "book/openeditors.h"
#include "editor/chaptersavepass.h"
#include "widgets/pasteguard.h"

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QSharedPointer>
#include <QTextEdit>

#include <functional>

class ChapterSaveLane;
class CustomHighlighter;
class FindTextHighlightFinder;
class HighlightTipWidget;
class OneChapter;
class SensitiveFinder;
class ToastDialog;
struct HighlightTip;

QT_BEGIN_NAMESPACE
class QAction;
class QTimer;
QT_END_NAMESPACE

// The plain-text editor of one chapter. It loads the chapter on its first show,
// stores it on its own save lane 400 ms after the first change of a burst,
// keeps history versions and backup files, helps with paired punctuation,
// Enter, sensitive words, typesetting and splitting, and carries its own
// display settings, count button, word-count menu, context menu and find slots.
// A chapter whose text cannot be read is shown read-only and never saved.
class ChapterEdit : public PasteGuarded<QTextEdit>, private OpenEditors::Editor
{
    Q_OBJECT
public:
    // Longest text the warning stays quiet for: the limit less 10,000.
    static constexpr int LengthWarningAt = 50000;
    static constexpr int SaveDelayMs = 400;

    explicit ChapterEdit(QSharedPointer<OneChapter> chapter, QWidget *parent = nullptr);
    ~ChapterEdit() override;

    QSharedPointer<OneChapter> getOneChapter() const;
    int getSaveStatus() const;
    // Set by the edit page on every key-down with the auto-repeat flag of that key.
    void setKeyRepeat(bool repeat);
    bool keyRepeat() const { return m_keyRepeat; }
    // Loads the stored text again (another part of the program replaced it);
    // the editor stays unchanged and saves nothing back. The caret stays where it was.
    void reloadText();
    // Pulls the chapter's text from the cloud; done (may be empty) runs at the end.
    void pullCloudChapter(int collectConflicts, std::function<void()> done = {});
    // The editor holds no text of the chapter's (it could not be read, or it is still in
    // the cloud): shown read-only, never saved.
    bool holdsNoText() const;
    // The tab's 只读: read-only while on, writable again once off and nothing else keeps
    // the editor read-only.
    void setTabReadOnly(bool on);
    // The one gate for text into the document: open while nothing keeps the editor
    // read-only. Keys, an input method, the clipboard and every program road ask it.
    bool takesText() const;
    // Program roads into the document, each shut while the gate is: the text goes in at
    // the caret as typed (quick input); undo and redo of the author's edits.
    bool insertAtCaret(const QString &text);
    void undoEdit();
    void redoEdit();
    // What the tool bar's undo and redo offer: the document's undo or redo, gate open.
    bool canUndo() const;
    bool canRedo() const;
    // The lane its passes run on; it outlives the editor while passes are queued.
    QSharedPointer<ChapterSaveLane> saveLane() const;
    // Starts storing the text not stored yet at once, not after the save delay: something
    // is about to decide on the stored text. The pass queues on the lane behind a running
    // one. Whoever must know when it is stored asks storeNow (this thread) or the registry's
    // storeUnsavedText (a wait for another thread); nothing here waits.
    void saveNow();
    // saveNow, and then done runs on this thread once every pass started so far has ended:
    // stored is false when one of them failed (the editor has told the author and rescued
    // the text). At once when nothing was left to store; never when the editor goes first.
    void storeNow(std::function<void(bool stored)> done);

    // Display and settings
    void applySettings();
    void applyTypesetSettings();
    void recountWords();
    void setLineHeight(int index);
    void showWordCountMenu();
    void placeTipWidget();

    // Typing aids
    void typesetText();
    void checkAutoSplit();

    // The wrap flag shared by every chapter editor of the process: set when a
    // search has just failed once at the end of the document.
    static bool wrapFlag();
    static void setWrapFlag(bool wrap);

    CustomHighlighter *getHighlighter() const;
    HighlightTipWidget *getTipWidget() const;
    QAction *findAction() const;
    QAction *historyAction() const;
    QPushButton *countButton();

public Q_SLOTS:
    void saveText();
    void saveTxtFile(const QString &text);
    void saveHistory(bool force);
    void dealSensitive();

    // The find bar
    void setSearchText(const QString &text);
    bool searchText(bool up = false, bool includeCurrent = false);
    bool replaceText(const QString &text, bool all);
    void onFindAndReplaceHide();

Q_SIGNALS:
    void onSaveAvailable(int flag);
    void onTextCountAdd(qlonglong addCount);
    void onFindAndReplaceAction();
    void onFindText(qlonglong count);
    // canUndo or canRedo may have changed (an edit, a reload, the gate).
    void undoRedoChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // What a pull asks of the open editors of its book (OpenEditors).
    QSharedPointer<OneChapter> editedChapter() const override;
    std::function<void()> storeUnsavedText() override;
    bool holdsUnstoredText() const override;
    bool markedReadOnly() const override;
    void setUp();
    // The tip strip, the actions and the highlighter of the first show.
    void setUpDisplay();
    void setUpHighlighting();
    // Adds or removes the sensitive-word finder as the settings say.
    void applySensitiveSetting();
    void showHistory();
    // Puts text into the document as loaded text; null text is a read failure.
    bool loadText(const QString &text, bool reload);
    void showLoadFailure();
    // What keeps the editor read-only. It takes text (takesText) only while none is set;
    // each is set and cleared by its own cause alone.
    enum ReadOnlyReason
    {
        // Its text is still in the cloud: keys typed would be stored over it.
        TextComing = 0x1,
        // Its text could not be read.
        Unreadable = 0x2,
        // The book was written by a newer version: read and copied, never changed.
        NewerBook = 0x4,
        // The author marked its tab 只读.
        TabReadOnly = 0x8,
    };
    void setReadOnlyReason(ReadOnlyReason reason, bool on);
    // Its text is still in the cloud (TextComing).
    bool awaitingCloud() const;
    // A chapter opened before its text came from the cloud: nothing to type into until
    // it comes; then reloadText shows it with the caret the chapter keeps.
    void awaitCloudText();
    // After a pull: the text came some other way (reloaded now), or it cannot come (said so).
    void endCloudWait();
    void onContentsChange(int position, int charsRemoved, int charsAdded);
    void setStatus(int status);
    // Starts a pass on the lane; passes queue there behind running ones.
    void startPass(bool forceHistory, bool storeText);
    void finishPass(const ChapterSaveResult &result, bool loading, quint64 reloadSerial);
    void rescueFailedSave(const ChapterSaveResult &result);
    // After a pull stored the cloud's text: reloadText, unless the author typed since; then
    // that typing stays and is stored over it, and the pulled text becomes a version.
    void reloadPulledText();
    // Before a reload: typing not stored yet goes into the chapter's history.
    void keepUnsavedTyping(const QString &replacement);
    void showLengthWarning();
    void placeCaret(qint64 position);
    void updateCountButton();
    void onHighlightTip(const QList<HighlightTip> &tips);
    void createNewChapter();
    // Replaces the whole document as one undo step and keeps the caret where it was.
    void replaceDocument(const QString &text);
    qint64 countInBookMode(const QString &text) const;
    void paintTextLines(QPainter &painter);
    void paintFocusParagraph(QPainter &painter);
    void paintSelectionBadge(QPainter &painter);
    QColor lineColor(bool caretBlock) const;

    QPushButton m_countButton;
    QSharedPointer<OneChapter> m_chapter;
    QSharedPointer<ChapterSaveLane> m_lane;
    QTimer *m_saveTimer = nullptr;
    bool m_changed = false;
    bool m_typed = false;
    bool m_initialised = false;
    bool m_firstIndent = true;
    bool m_typesetMoreLine = true;
    bool m_textLine = false;
    qint64 m_wordCount = 0;
    qint64 m_inputCount = 0;
    bool m_splitPrompted = false;
    QAction *m_findAction = nullptr;
    QAction *m_historyAction = nullptr;
    HighlightTipWidget *m_tipWidget = nullptr;
    CustomHighlighter *m_highlighter = nullptr;
    FindTextHighlightFinder *m_findFinder = nullptr;
    SensitiveFinder *m_sensitiveFinder = nullptr;
    bool m_loading = false;
    // A reload from the book is replacing the document.
    bool m_reloading = false;
    int m_lineHeightIndex = 0;
    bool m_autoDialogComplete = true;
    bool m_focusMode = true;
    QColor m_textColor;
    int m_saveStatus = 0;
    QPointer<ToastDialog> m_lengthWarning;
    bool m_keyRepeat = false;
    QString m_savedMd5;

    // ReadOnlyReason flags: the editor's whole read-only state, that it holds no text of the
    // chapter's and that it waits for the cloud's included.
    int m_readOnlyReasons = 0;
    // The save pass bookkeeping of the GUI side.
    quint64 m_generation = 0;
    quint64 m_reloadSerial = 0;
    int m_passesInFlight = 0;
    bool m_followUp = false;
    bool m_forceHistory = false;
    // Those told once the passes started before them have ended (storeNow).
    struct StoreWait
    {
        std::function<void(bool)> done;
        bool failed = false;
    };
    QList<StoreWait> m_storeWaits;
    qint64 m_inputPending = 0;
    bool m_rebase = false;
    // Selection badge count, cached by selection range.
    mutable int m_badgeStart = -1;
    mutable int m_badgeEnd = -1;
    mutable qint64 m_badgeCount = 0;
    mutable quint64 m_badgeGeneration = 0;
};
