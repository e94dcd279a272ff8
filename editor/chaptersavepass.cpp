/*
 * Turns one snapshot of the editor into stored data and a result. A pass counts the words, writes
 * text and bookkeeping in one go, works out the word delta, then decides on a history version and
 * last on a backup file. The chain carries totals from pass to pass, so the order matters: the
 * delta must be added before the history check reads inputCount. releaseHeld() comes after run(),
 * which still needs the chapter.
 */
#include "editor/chaptersavepass.h"

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/wordcounter.h"
#include "core/pathutil.h"
#include "db/dbutil.h"
#include "editor/chapterbackup.h"
#include "editor/editorlog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {
constexpr qint64 kHistoryInputCount = 200;
constexpr qint64 kMaxReportedDelta = 15;

// The remembered selection and the book messages; values the book holds
// already are not written again. A failed write is logged by its setter.
void storeBookkeeping(const ChapterSaveSnapshot &s, const QSharedPointer<OneBook> &book,
                      const QSharedPointer<OneSubsection> &volume)
{
    s.chapter->setSelection(s.caret);
    if (!book)
        return;
    if (volume) // the selection only names a volume that still exists
        ChapterSavePass::rememberSelection(*book, *volume, s.chapter->id().toLongLong());
    book->setUpdatedAt(QDateTime::currentDateTime());
    if (book->getProgress() != s.chapterName)
        book->setProgress(s.chapterName);
}
} // namespace

void ChapterSavePass::rememberSelection(OneBook &book, OneSubsection &volume, qint64 chapterId)
{
    const bool outline = volume.subType().toInt() == SubType::Outline;
    if (book.getSelectType() != (outline ? 1 : 0))
        book.setSelectType(outline ? 1 : 0);
    // For an outline entry the remembered volume and chapter stay untouched, so the book keeps its
    // last text position while the outline is selected.
    if (outline) {
        if (book.getSelectOutline() != chapterId)
            book.setSelectOutline(chapterId);
    } else {
        if (book.getSelectSub() != volume.id().toLongLong())
            book.setSelectSub(volume.id().toLongLong());
        if (book.getSelectChap() != chapterId)
            book.setSelectChap(chapterId);
    }
}

// The pointers are moved, not copied, into the queued call. A copy would leave a reference in the
// snapshot, and if that were the last one, the book would be destroyed on the pool thread.
void ChapterSavePass::releaseHeld(ChapterSaveSnapshot &s)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        s.chapter.reset();
        s.book.reset();
        return;
    }
    // Posted after the pass: the book is let go only once its text is stored.
    QMetaObject::invokeMethod(
        app,
        [chapter = std::move(s.chapter), book = std::move(s.book)]() mutable {
            chapter.reset();
            book.reset();
        },
        Qt::QueuedConnection);
}

QString ChapterSavePass::backupDayDir(qint64 userId, const QDate &day)
{
    return PathUtil::backupDir(userId, day);
}

ChapterSaveResult ChapterSavePass::run(const ChapterSaveSnapshot &s, ChapterSaveChain &chain)
{
    ChapterSaveResult r;
    r.generation = s.generation;
    r.typed = s.typed;
    r.textLength = int(s.text.size());
    r.text = s.text;
    QElapsedTimer clock;
    auto lap = [&](ChapterSaveResult::Step step) {
        r.stepNs[step] = clock.nsecsElapsed();
        clock.restart();
    };

    // inputCount is not reset here: changes gathered before a reload still count towards the next
    // version.
    if (s.rebase) {
        chain.wordCount = s.baseCount;
        chain.savedMd5 = s.baseMd5;
    }
    chain.inputCount += s.inputAdded;
    const QSharedPointer<OneChapter> &chapter = s.chapter;

    if (s.storeText) {
        clock.start();
        // The count the delta is measured by is the author's whole text; the
        // count stored is the one of the text the chapter keeps.
        const qint64 count = WordCounter::count(s.text, WordCountType::Words);
        const bool cut = s.text.size() > OneChapter::MaxTextLength;
        const QString kept = cut ? s.text.left(OneChapter::MaxTextLength) : s.text;
        const qint64 keptCount = cut ? WordCounter::count(kept, WordCountType::Words) : count;
        qCDebug(lcEditor) << "ChapterEdit::saveText: wordCount" << count;
        lap(ChapterSaveResult::CountStep);

        if (s.loading) {
            // Just reloaded: nothing to store when the book holds this text
            // already, but typing made since the reload must be stored.
            const QString current = chapter->getText();
            // A null text means the read failed, so it never passes for equal. The comparison uses
            // the cut text, since an overlong one could not match what the chapter keeps.
            // Returning here also skips the history check and the backup.
            if (!current.isNull() && current == kept) {
                chain.wordCount = count;
                r.unchanged = true;
                r.chain = chain;
                return r;
            }
        }

        const QVariant storedCount =
            chapter->getWordCountType() == WordCountType::Words ? QVariant(keptCount) : QVariant();
        const QSharedPointer<OneBook> book = chapter->getBook().toStrongRef();
        const QSharedPointer<OneSubsection> volume = chapter->getSubsection().toStrongRef();
        // The text and the bookkeeping share one transaction: one commit per pass.
        try {
            auto store = [&] {
                if (!chapter->setText(s.text, storedCount, QDateTime(), false))
                    throw chapter->lastError();
                r.stepNs[ChapterSaveResult::SetTextStep] = clock.nsecsElapsed();
                storeBookkeeping(s, book, volume);
            };
            if (book)
                DBUtil::transaction(book->getMaster()->path, store);
            else
                store();
            r.stored = true;
        } catch (const QString &error) {
            r.failed = true;
            r.error = error.isEmpty() ? chapter->lastError() : error;
        }
        // The one commit falls in the bookkeeping step.
        const qint64 total = clock.nsecsElapsed();
        const qint64 setTextNs = r.stepNs[ChapterSaveResult::SetTextStep];
        // If setText() ends at 30 and the commit at 50, the steps get 30 and 20. When setText()
        // fails its time is still 0, and the whole span is booked to it.
        r.stepNs[ChapterSaveResult::BookMessagesStep] = setTextNs > 0 ? total - setTextNs : 0;
        r.stepNs[ChapterSaveResult::SetTextStep] = setTextNs > 0 ? setTextNs : total;
        clock.restart();

        qint64 delta = count - chain.wordCount;
        // Only small typed changes are reported. From 1000 words, typing up to 1008 gives 8, while
        // a paste up to 1200 gives 0. The base moves to the new count either way, so the pasted
        // words do not turn up in the next delta.
        if (qAbs(delta) > kMaxReportedDelta || !s.typed || s.keyRepeat)
            delta = 0;
        chain.wordCount = count;
        chain.inputCount += delta;
        r.delta = delta;
    }

    // Started again because a pass that stores no text has not started the clock yet.
    clock.start();
    qCDebug(lcEditor) << "ChapterEdit::saveHistory: inputCount" << chain.inputCount;
    // With 195 gathered, 3 from inputAdded and a delta of 3 make 201, so a version is due. A
    // forced pass needs just one change, but also a digest other than the last version's, so
    // closing an unchanged chapter adds no duplicate.
    const bool due =
        chain.inputCount >= kHistoryInputCount ||
        (s.forceHistory && chain.inputCount > 0 && chain.savedMd5 != chapter->getMd5());
    if (due) {
        chain.inputCount = 0;
        r.historyStored = chapter->saveHistory(s.text);
        chain.savedMd5 = chapter->getMd5();
    }
    lap(ChapterSaveResult::HistoryStep);

    // r.failed is not consulted, so a text the book could not store still goes to the backup,
    // uncut. One time value serves both the day folder and the file, which keeps them on the same
    // date around midnight.
    if (s.storeText && s.writeBackup) {
        const QSharedPointer<OneBook> book = chapter->getBook().toStrongRef();
        if (book && chapter->getSubsection().toStrongRef()) {
            const QDateTime time =
                s.backupTime.isValid() ? s.backupTime : QDateTime::currentDateTime();
            r.backupPath =
                ChapterBackup::write(backupDayDir(s.userId, time.date()), book->getBookName(),
                                     s.volumeName, s.chapterName, s.text, time);
        }
        lap(ChapterSaveResult::BackupStep);
    }
    r.chain = chain;
    return r;
}
