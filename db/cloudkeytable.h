#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The key each volume and chapter row of a book file is known by in the cloud before it
// has a cloud id there. A row gets a random key in the statement that inserts it (a
// trigger of the file does it, whichever program inserts), so that a copy of the file
// holds the same key for the same record, and a row made in a file brought back from an
// earlier copy never takes the key of a row made after that copy. Rows made before the
// table existed have no stored key. A row deleted for good takes its key with it (another
// trigger), so the table holds the keys of the rows there are, not of every row ever made.
//
// A side table rather than a column: programs that predate it go on reading and writing
// the file as before (a column or a recorded table version would open the file read-only
// for them), and rows they insert still get keys.
namespace CloudKeyTable {

enum Kind
{
    Volume = 0,
    Chapter = 1
};

// Makes the table and its triggers where they are missing, and removes the keys of rows
// deleted before the keys went with their rows; throws the error text.
void ensure(const QString &path);
// True when the names (as "type|name" of sqlite_master) hold the table and its triggers.
bool isPresent(const QSet<QString> &schema);
// Gives the row a fresh random key, as its insert did: the row is then a record the cloud
// never had (restored from the recycle bin, or kept after the cloud deleted it), which no
// answer to an earlier request may stand for. Throws the error text.
void renew(const QString &path, Kind kind, qint64 recordId);
// Every stored key of the file by kind and row id; empty when there is no table. Throws
// the error text of a read that failed.
QHash<qint64, QString> read(const QString &path, Kind kind);
// The stored keys of the given rows of one kind, read by the table's key (near ids as one
// range, every range through one statement): the time goes with the rows asked for, not with
// the table. A row without a stored key is not in it; empty when there is no table. Throws
// the error text of a read that failed.
QHash<qint64, QString> read(const QString &path, Kind kind, const QList<qint64> &ids);

} // namespace CloudKeyTable
