#pragma once

#include <QSharedPointer>
#include <QString>

class OneBook;
class UploadBook;

// The keys an upload sends with the records the cloud has no id of yet (a new volume or
// chapter). The service answers a key it already holds with the record it made for it, so
// a record sent again after its answer was lost is not made a second time, and a pull
// knows the cloud's record of it for this one. A key names one record of one book file on
// this computer: a random part kept in the book file, mixed with this machine's id, and the
// record's local id, which the file never gives again.
namespace CloudRecordKeys {

// The book's part of its keys, made and kept in the book file when make is set and the file
// has none; empty when there is none or it could not be kept (the records then go without
// keys, as before). On the GUI thread.
QString bookPart(OneBook &book, bool make);
QString key(const QString &bookPart, qint64 localId);

// Gives each record of the upload that the cloud has no id of its key. False when the
// application exits first.
bool stamp(const QSharedPointer<OneBook> &book, UploadBook *record);

} // namespace CloudRecordKeys
