#pragma once

// The structure tests' fixture: two computers (two book files of one cloud book) on one real
// service, and the author's steps on them done with the calls the catalogue and the edit page
// make: a new chapter at the end of its volume and then dragged, a drag within or between
// volumes, a rename, a deletion with the cloud copy, a restore from the recycle bin, the
// edit page's upload of its chapters, the catalogue's whole upload (上传到云端, no pull), the
// shelf's sync (pull, then upload) and the catalogue's pull.

#include "tests/net/syncfixture.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

// One thing an author does on one computer. Places name the record to follow: an empty
// `after` puts it first, kEnd last.
struct Step
{
    enum Kind
    {
        NewChapter,    // name into volume, after
        Mend,          // name's text
        Rename,        // name to `to`
        Move,          // name into volume, after
        Delete,        // name, here and in the cloud
        Restore,       // name, from the recycle bin
        NewVolume,     // name, after
        RenameVolume,  // name to `to`
        MoveVolume,    // name, after
        DeleteVolume,  // name, here and in the cloud
        Editor,        // the edit page sends the chapters `names`
        Upload,        // the catalogue's 上传到云端: the whole book, no pull
        Sync,          // the shelf's 云端同步: pull, then upload
        Pull,          // the catalogue's quick pull
        Holds,         // a check: the computer's book lists `to` (a layout)
        CloudHolds,    // a check: the cloud lists `to`
        RestoreVolume, // name, from the recycle bin with its chapters
        Purge,         // name, 彻底删除 of its row in the recycle bin
        PurgeVolume,   // name, 彻底删除 of the volume's header in the recycle bin
        MonthOld,      // the recycle bin's rows a month old, the book opened again
    };
    Kind kind = Sync;
    char device = 'A';
    QString name;
    QString volume;
    QString after;
    QString to;
    QStringList names;
    // The computer's clock runs this far ahead: a rename's record time is that much later.
    qint64 clockAheadMs = 0;

    QString toString() const;
};
using Steps = QList<Step>;
Q_DECLARE_METATYPE(Steps)

inline const QString kEnd = QStringLiteral("<末尾>");

namespace StepOf {
Step newChapter(char device, const QString &name, const QString &volume,
                const QString &after = kEnd);
Step mend(char device, const QString &name);
Step rename(char device, const QString &name, const QString &to);
Step move(char device, const QString &name, const QString &volume, const QString &after);
Step remove(char device, const QString &name);
Step restore(char device, const QString &name);
Step restoreVolume(char device, const QString &name);
Step newVolume(char device, const QString &name, const QString &after = kEnd);
Step renameVolume(char device, const QString &name, const QString &to);
Step moveVolume(char device, const QString &name, const QString &after);
Step removeVolume(char device, const QString &name);
Step editor(char device, const QStringList &names);
Step upload(char device);
Step shelfSync(char device);
Step pull(char device);
Step purge(char device, const QString &name);
Step purgeVolume(char device, const QString &name);
Step monthOld(char device);
Step holds(char device, const QString &layout);
Step cloudHolds(const QString &layout);
// The step done on a computer whose clock runs that far ahead.
Step clockAhead(qint64 ms, Step step);
} // namespace StepOf

class StructureFixture : public SyncFixture
{
protected:
    // A with the volumes given as "第1卷[甲1 甲2] 第2卷[乙1]" (each chapter holding "<name>的正文")
    // uploaded, and B pulled from the cloud: fully (every text fetched) or quickly (the shelf's
    // pull of a new book: records only). Clears the last texts.
    bool twoComputers(const QString &layout, bool fullPullOfB, Book *a, Book *b);
    // Does the step; false with *why when the app refused it or the run failed.
    bool run(const Step &step, const Book &a, const Book &b, QString *why);
    // The catalogue's 删除 of the chapter or volume (volume true) named, with its cloud copy,
    // through the catalogue's own code: the recycle bin keeps the cloud link, and the cloud's
    // answer goes to the row by id (CloudDeletions). Returns once the answer came or the
    // client gave up; *done tells whether the cloud holds no copy any more. meanwhile, when
    // set, runs once the request has reached the service and before its answer came (the
    // service holds it: the test arranges that).
    bool deleteWithCloud(const Book &book, const QString &name, bool volume, bool *done,
                         const std::function<bool()> &meanwhile, QString *why);
    // The recycle bin's 彻底删除 of the chapter's row, or of the volume's header, through the
    // catalogue; returns once the cloud deletions it sent were answered or given up.
    bool purgeInCatalogue(const Book &book, const QString &name, bool volume, QString *why);
    // Both computers sync in turn (the shelf's sync), twice: A, B, A, B.
    bool syncInTurn(const Book &a, const Book &b, QString *why);
    // Why the live chapters do not hold their last texts on A, B and in the cloud (each pulls
    // every text first); empty when they do.
    QString textsDiffer(const Book &a, const Book &b);
    QString cloudLayout(const Book &book);
    // The three layouts, for a failure message.
    QString layouts(const Book &a, const Book &b);
    // Why A, B or the cloud does not list the layout, or the live chapters do not hold their
    // last texts (textsDiffer); empty when all hold them.
    QString notEverywhere(const QString &layout, const Book &a, const Book &b);
    // The steps, numbered one to a line, for a failure message.
    static QString numbered(const Steps &steps);

    // The last text the author gave each chapter, by name (renames follow).
    QHash<QString, QString> m_texts;
    // The notes the runs of the last steps left for the author ("…已保留").
    QString m_notes;
    int m_textCount = 0;
};
