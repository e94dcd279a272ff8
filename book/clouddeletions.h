#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QString;
QT_END_NAMESPACE

class OneBook;

// The cloud deletions this computer asked for and the cloud has not confirmed. They are
// kept on the rows themselves: a volume or chapter in the recycle bin that still has a
// cloud id is one. Such a row keeps its whole cloud link (cloud id, key, the cloud's times
// and digest) until the cloud confirms the deletion, so that
// - a deletion refused or never answered goes up again (the pull sends it), for a volume
//   as for a chapter;
// - a restore takes back the record the cloud still has, instead of making a second one;
//   it renews the key only when the cloud copy is known gone (the link dropped here).
// Every answer to a deletion, whoever sent it (the catalogue, the pull), comes through
// answered(), which acts on the rows by id: never through an object that may be stale.
namespace CloudDeletions {

enum class Kind
{
    Volume,
    Chapter
};

// The cloud's answer to the deletion of cloud record cloudId, asked for row rowId. Done:
// the cloud copy is gone, and the row's link goes when it still names that record (for a
// volume, with the links of its chapters, which the cloud deleted with it). A row the
// author restored meanwhile is then a record the cloud does not have: a fresh key, and the
// next upload sends it as new. Refused or unanswered (done false): the link stays, and the
// next pull sends the deletion again. The book's loaded objects follow the rows. GUI thread.
// False when the rows could not be written (logged; the link stays, and the deletion goes
// up again).
bool answered(OneBook &book, Kind kind, qint64 rowId, qint64 cloudId, bool done);

// The cloud id the row's link holds in the file, 0 for none; throws the error text of a
// failed read. For a restore, inside its transaction: a loaded object may be older.
qint64 linkedCloudId(const QString &path, Kind kind, qint64 rowId);

} // namespace CloudDeletions
