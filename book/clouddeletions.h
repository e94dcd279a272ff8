#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

class BookDaoMaster;
class OneBook;

// The cloud deletions this computer asked for and the cloud has not confirmed. They are
// kept on the rows themselves: a volume or chapter out of the book (in the recycle bin, or
// purged from it) that still has a cloud id is one. Such a row keeps its whole cloud link
// (cloud id, key, the cloud's times and digest) until the cloud answers, so that
// - a deletion refused or never answered goes up again (the pull sends it), for a volume
//   as for a chapter, also after the author purged the row: a purged row stays, hidden
//   (Purged) and without its text, until the cloud answers;
// - every deletion carries what this computer last heard of the record (Link), and the
//   cloud keeps a record changed elsewhere since (that change outlives the deletion);
// - a restore takes back the record the cloud still has, instead of making a second one;
//   it renews the key only when the cloud copy is known gone (the link dropped here);
// - at most one row of a book holds a cloud record's link: a row out of the book lets go
//   once the cloud deleted the record or kept it as changed elsewhere.
// Every answer to a deletion, whoever sent it (the catalogue, the pull), comes through
// answered(), which acts on the rows by id: never through an object that may be stale.
namespace CloudDeletions {

enum class Kind
{
    Volume,
    Chapter
};

// The isDelete of a row purged from the recycle bin whose cloud deletion waits for an
// answer: out of the book and out of the recycle bin (which lists isDelete 1).
constexpr int Purged = 2;
// The condition on a chapter or volume row that it is no purged one: a purged row is
// no record of the book to any reader (it has no text), only a deletion waiting.
inline QString notPurged()
{
    return QStringLiteral("isDelete <> %1").arg(Purged);
}

// What this computer last heard of the cloud record a row is linked to, as the file holds
// it (a loaded object may be older than an answer).
struct Link
{
    qint64 rowId = 0;
    qint64 cloudId = 0; // 0: the row holds no link
    QString md5;        // a chapter's cloud digest (yunMd5)
    QDateTime updatedAt;
    QDateTime textUpdatedAt; // a chapter's
    int isDelete = 0;
    qint64 volumeRowId = 0; // a chapter's volume
    // The row's own key (see CloudKeyTable): the cloud knows by it a record this computer
    // wrote last. Empty for a row without a stored key.
    QString key;
};

// A live chapter whose place changed here since the cloud last heard of it, in the volume
// it is in here (the volume's cloud id): what a volume deleted here no longer holds.
struct Moved
{
    qint64 cloudId = 0;
    qint64 volumeCloudId = 0;
};

// The row's link, read from the file (a loaded object may be older than an answer); a
// missing row (purged and settled meanwhile) holds none. Throws the error text of a failed
// read.
Link link(const QString &path, Kind kind, qint64 rowId);
// The links of the volume's chapters out of the book that hold one: the cloud deletes them
// with the volume. Throws the error text of a failed read.
QList<Link> heldChapters(const QString &path, qint64 volumeRowId);
// The volume's chapters out of the book that never heard of a cloud record, with the time
// of their own record and their keys: an upload whose answer was lost may have made one,
// which the cloud knows by the key as this computer wrote it, without a text. Throws the
// error text of a failed read.
QList<Link> unheardChapters(const QString &path, qint64 volumeRowId);
// The same out of the whole book.
QList<Link> unheardChapters(const QString &path);
// The live chapters of the book that moved here since the cloud last heard of them, out of
// any volume but the given one, each in an ordinary volume the cloud knows: a deletion of
// that volume leaves them where the author put them. Throws the error text of a failed read.
QList<Moved> movedOut(const QString &path, qint64 volumeRowId);
// Every row of that kind out of the book that holds a link: the deletions waiting for the
// cloud (ordinary volumes only). Throws the error text of a failed read.
QList<Link> waiting(const QString &path, Kind kind);

enum class Answer
{
    Done,    // the cloud copy is gone
    Kept,    // changed elsewhere since this computer heard of it: the cloud keeps it
    Refused, // refused or unanswered: asked again by the next pull
};

struct Answered
{
    Kind kind = Kind::Chapter;
    qint64 rowId = 0;
    qint64 cloudId = 0;
    Answer answer = Answer::Refused;
};

// The cloud's answers to the deletions of cloud records, each asked for a row. Done: the
// row's link goes when it still names that record (for a volume, with the links of its
// chapters, which the cloud deleted with it); a row the author restored meanwhile is then a
// record the cloud does not have: a fresh key, and the next upload sends it as new. Kept:
// a row out of the book lets go of the record, which the next pull brings back as a live
// row; a restored one keeps it. A purged row goes for good with either. Refused: the link
// stays, and the next pull sends the deletion again. The book's loaded objects follow the
// rows in one pass over the book, whatever the number of answers. GUI thread. False when
// the rows could not be written (logged; the links stay, and the deletions go up again).
bool answered(OneBook &book, const QList<Answered> &answers);
// One answer: done or refused.
bool answered(OneBook &book, Kind kind, qint64 rowId, qint64 cloudId, bool done);

// Purges the chapter row of the recycle bin, inside the caller's transaction: its text
// goes; the row goes too, unless it holds a cloud link (its deletion not confirmed), which
// it keeps, hidden (Purged), until the cloud answers. Throws the error text.
void purgeChapter(BookDaoMaster &master, qint64 rowId);

// The one read of the cloud id a row's link holds, 0 for none (see link).
inline qint64 linkedCloudId(const QString &path, Kind kind, qint64 rowId)
{
    return link(path, kind, rowId).cloudId;
}

} // namespace CloudDeletions
