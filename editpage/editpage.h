#pragma once

#include "editpage/writingstatistics.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSharedPointer>

#include <functional>
#include <memory>

class CatalogueWidget;
class ChapterEdit;
class CustomEventFilter;
class EditWidget;
class MoreFunctionsWidget;
class OneBook;
class OneChapter;
class OneSubsection;
struct TabBarItem;
QT_BEGIN_NAMESPACE
class QAbstractButton;
class QAction;
class QAudioOutput;
class QMediaPlayer;
class QMenu;
class QShortcut;
QT_END_NAMESPACE

// The page of one open book: the catalogue or the tool panel at the left, a
// tool bar bound to the chapter editor that last had the focus, the writing
// statistics, a style panel for the editors, and one or more editor pages side
// by side. Closing it closes (and so saves) every chapter editor first.
class EditPage : public QFrame
{
    Q_OBJECT
public:
    // Dialog seams: a save-file and a folder chooser and the colour dialog.
    struct Dialogs
    {
        std::function<QString(QWidget *parent, const QString &caption, const QString &name,
                              const QString &filter)>
            saveFile;
        std::function<QString(QWidget *parent, const QString &caption)> directory;
        std::function<QColor(const QColor &initial, QWidget *parent)> color;
    };

    EditPage(QSharedPointer<OneBook> book, QWidget *parent = nullptr);
    ~EditPage() override;

    QSharedPointer<OneBook> getBook() const { return m_book; }
    QList<EditWidget *> getEditWidgets() const { return m_editWidgets; }
    EditWidget *newEditWidget();
    EditWidget *moveToNewPage(const TabBarItem &item);
    void openChapter(const QSharedPointer<OneChapter> &chapter);
    void setCurrentEdit(ChapterEdit *edit);
    QSharedPointer<OneChapter> getCurrentChapter() const { return m_currentChapter; }
    // Asked before the program closes or signs out: false while an editor holds
    // changed text (that editor's save is started).
    Q_INVOKABLE bool requireClose();

    // The key-downs of the host window drive the typing sounds.
    void setKeyDownSource(CustomEventFilter *filter);
    void setDialogs(Dialogs dialogs);
    // The clock of the writing statistics of pages made from now on.
    static void setClock(WritingStatistics::Clock clock);
    const WritingStatistics &statistics() const { return *m_stats; }
    bool isSyncing() const { return m_syncing; }
    bool isDayCountUploading() const { return m_dayCountUploading; }
    QMediaPlayer *keySoundPlayer() const;

    // The failure text of an export as the toast shows it: cut to 200
    // characters, escaped, line breaks as <br/>.
    static QString exportErrorText(const QString &message);

    CatalogueWidget *catalogueWidget() const { return m_catalogueWidget; }
    MoreFunctionsWidget *moreFunctionsWidget() const { return m_moreFunctionsWidget; }
    QMenu *copyMenu() const { return m_copyMenu; }
    QMenu *syncMenu() const { return m_syncMenu; }

    struct Ui;
    Ui *form() const { return ui.get(); }

public Q_SLOTS:
    void onEventBus(int event, void *msg);
    void playKeySound(bool repeat);
    void outPutDocx(QSharedPointer<OneChapter> oneChapter = QSharedPointer<OneChapter>(),
                    QSharedPointer<OneSubsection> oneSubsection = QSharedPointer<OneSubsection>());
    void onQuickInput(const QString &value);
    void onWordDelta(qlonglong addCount);
    void showSaveStatus(int status);
    // Stores a writing record when enough writing time gathered, or whenever
    // words wait if forced; false when nothing was stored.
    bool saveRecord(bool force);
    void autoUpload(bool force);
    void uploadDayCount();
    void loadQuickInput();
    void reloadKeySound();
    void updateStatistics();
    void updateLockFrame();
    void setSyncing(bool syncing);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void initPage();
    void initConnections();
    void initStylePanel();
    void reloadStyleSheet();
    void applyEditorStyle();
    void applyBehaviorSettings();
    void onLeftButton(QAbstractButton *button);
    void hideLeftPanel(QAbstractButton *button);
    void chooseFontColor();
    void setFontColorButton(const QColor &color);
    void copyChapterText(QAction *action, ChapterEdit *edit);
    void copyChapterContent(ChapterEdit *edit);
    // The tool bar's sync: stores the editor's text, then pulls the chapter unless it has
    // changes to send, then uploads the page's changed chapters. Returns at once.
    void syncChapter(ChapterEdit *edit);
    void syncStoredChapter(ChapterEdit *edit);
    void onDocxExported(bool ok, const QString &message, const QString &name, bool volume);
    void onQuickInputShortcut(QShortcut *shortcut);
    void onEditWidgetClosed(QWidget *page);
    void onUploadFinished();
    bool storeRecord(qint64 words, qint64 useTime);
    void closeEditors();

    std::unique_ptr<Ui> ui;
    QSharedPointer<OneBook> m_book;
    CatalogueWidget *m_catalogueWidget = nullptr;
    MoreFunctionsWidget *m_moreFunctionsWidget = nullptr;
    QList<EditWidget *> m_editWidgets;
    QSharedPointer<OneChapter> m_currentChapter;
    QPointer<ChapterEdit> m_boundEdit;
    QMenu *m_copyMenu = nullptr;
    QMenu *m_syncMenu = nullptr;
    QAction *m_forcePullAction = nullptr;
    QHash<QShortcut *, QString> m_quickInputs;
    Dialogs m_dialogs;
    bool m_editorsClosed = false;
    bool m_readOnlyShown = false; // the book's read-only reason was shown once

    // Writing statistics and uploads
    std::unique_ptr<WritingStatistics> m_stats;
    int m_tickTimerId = -1;
    int m_uploadTimerId = -1;
    bool m_dayCountUploading = false;
    bool m_syncing = false;

    // Typing sounds
    bool m_keySoundEnable = false;
    int m_keySoundType = 0;
    int m_keySoundPlayType = 0;
    QString m_keySoundUrl;
    float m_keySoundVolume = 0.5f;
    QPointer<QMediaPlayer> m_keySoundPlayer;
    QPointer<QAudioOutput> m_keySoundOutput;
    QPointer<CustomEventFilter> m_keyDownSource;
};
