#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

class OneBook;
class UploadBook;

// The keys an upload sends with its records. The service answers a key it already holds
// with the record it made for it, so a record sent again as new after its answer was lost
// (a new one, or one whose cloud record the other computer deleted meanwhile) is not made
// a second time, and a pull knows the cloud's record of it for this one. A key names one
// record of one book file for ever: the random key the file stored when the row was made,
// or, for a row made before keys were stored, the one it was sent with then (a random
// part kept in the book file, mixed with this machine's id, and the row's local id).
namespace CloudRecordKeys {

// The book's part of the keys of rows without a stored key, made and kept in the book
// file when make is set and the file has none; empty when there is none or it could not
// be kept. On the GUI thread.
QString bookPart(OneBook &book, bool make);
QString key(const QString &bookPart, qint64 localId);

// The keys of one book's volumes and chapters.
class Keys
{
public:
    // The stored keys of the given volume and chapter rows, in time that goes with their
    // number, not with the book's; the book's part only when there is one (or make is set
    // and one of them lacks a stored key). On the GUI thread.
    static Keys of(OneBook &book, const QList<qint64> &volumes, const QList<qint64> &chapters,
                   bool make);
    // The same for every live volume and chapter of the book, the outline's too.
    static Keys of(OneBook &book, bool make);

    // Empty when the row has none.
    QString volume(qint64 localId) const;
    QString chapter(qint64 localId) const;

private:
    // What both do: the stored keys of the given rows (every stored key without them), and
    // the book's part as said above.
    static Keys read(OneBook &book, const QList<qint64> *volumes, const QList<qint64> *chapters,
                     bool make);
    QString derived(qint64 localId) const;

    QHash<qint64, QString> m_volumes;
    QHash<qint64, QString> m_chapters;
    QString m_part;
};

// Gives each record of the upload its key, and a book new to the cloud the book's key.
// False when the application exits first.
bool stamp(const QSharedPointer<OneBook> &book, UploadBook *record);

} // namespace CloudRecordKeys
