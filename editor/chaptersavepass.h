#pragma once

#include "editor/chaptersavelane.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>

class OneBook;
class OneChapter;
class OneSubsection;

// Everything a save pass needs, taken on the GUI thread when the pass starts;
// the pass never reads the editor.
struct ChapterSaveSnapshot
{
    QSharedPointer<OneChapter> chapter;
    // The chapter's book, held until the pass has stored: the chapter reaches its book
    // only by weak references, and an editor closed together with its book (a tab or
    // the window closing) still gets its last text stored.
    QSharedPointer<OneBook> book;
    QString text;
    int caret = 0;
    // The editor's edit generation at the snapshot.
    quint64 generation = 0;
    // A key without modifier or an input-method event came since the last pass.
    bool typed = false;
    bool keyRepeat = false;
    // The text was just (re)loaded from the book: store only what differs.
    bool loading = false;
    // Store the text; off for a pass that only checks for a history version.
    bool storeText = true;
    // Ask for a history version even below 200 changes (closing the editor).
    bool forceHistory = false;
    // Length changes of the document since the previous snapshot.
    qint64 inputAdded = 0;
    // After a load or reload: the count and digest of the text loaded.
    bool rebase = false;
    qint64 baseCount = 0;
    QString baseMd5;
    // Backup file: the user, the names as the catalogue shows them and the time
    // (invalid = when the pass writes it).
    bool writeBackup = true;
    qint64 userId = 0;
    QString volumeName;
    QString chapterName;
    QDateTime backupTime;
};

// What a pass did, applied to the editor on the GUI thread.
struct ChapterSaveResult
{
    enum Step
    {
        CountStep,
        SetTextStep,
        BookMessagesStep,
        HistoryStep,
        BackupStep,
        StepCount
    };

    quint64 generation = 0;
    // The text was written to the book (false when nothing needed writing).
    bool stored = false;
    // Writing the text failed; error holds the book's last error text.
    bool failed = false;
    QString error;
    // A loading pass found the book's text equal to the editor's: nothing written.
    bool unchanged = false;
    // The word delta to report (0 included); not reported when unchanged.
    qint64 delta = 0;
    // The typed flag of the snapshot: the split check follows such a pass.
    bool typed = false;
    bool historyStored = false;
    ChapterSaveChain chain;
    int textLength = 0;
    QString text;
    QString backupPath;
    qint64 stepNs[StepCount] = {};
};

// One save pass of a chapter editor as a function of its snapshot and the chain
// of the lane: counting, the text, the remembered selection and book messages,
// the history version and the backup file. Runs on a pool thread; touches no
// widget.
class ChapterSavePass
{
public:
    static ChapterSaveResult run(const ChapterSaveSnapshot &snapshot, ChapterSaveChain &chain);
    // After the pass, from its pool thread: hands the chapter and book the snapshot holds
    // to the GUI thread and lets go of them there. When that is the book's last
    // reference, the book closes its file on the thread that opened it.
    static void releaseHeld(ChapterSaveSnapshot &snapshot);

    // Remembers the chapter as the book's selected one (an outline entry for the
    // outline); values the book holds already are not written again.
    static void rememberSelection(OneBook &book, OneSubsection &volume, qint64 chapterId);
    // The day folder of the backup files of a user.
    static QString backupDayDir(qint64 userId, const QDate &day);
};
