#pragma once

// What a book holds, as the sync tests compare it: the book file's live volumes and chapters
// in their order, its recycle bin, and the cloud copy the service keeps. One volume reads
// "第1卷[序章 第一章]" (its live chapters in order), so a whole book compares as one string
// and a failing comparison shows both orders.

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class OneBook;
class ServiceFixture;

namespace BookLayout {

// The book's live ordinary volumes, in order, each with its live chapters in order.
QStringList volumes(const QSharedPointer<OneBook> &book);
// The same, one string: "第1卷[序章 第一章] 第2卷[]".
QString of(const QSharedPointer<OneBook> &book);

// The recycle bin, one entry per volume that holds deleted chapters or is deleted itself:
// "第2卷×[乙1 乙2]" for a deleted volume, "第1卷[甲3]" for chapters of a live one; the
// chapter names sorted (the bin keeps no order), the entries sorted.
QStringList recycleBin(const QSharedPointer<OneBook> &book);
// The sorted names of the chapters the bin lists under the volume of that name; only under
// a deleted volume of that name when deletedVolume.
QStringList recycledChapters(const QSharedPointer<OneBook> &book, const QString &volume,
                             bool deletedVolume);

// The cloud copy's live ordinary volumes with their live chapters, in the service's order,
// as volumes() reads a book. The service's own dump lists records by their places.
QStringList cloudVolumes(ServiceFixture &service, qint64 userId, qint64 bookId);
QString cloud(ServiceFixture &service, qint64 userId, qint64 bookId);
QString cloud(ServiceFixture &service, qint64 userId, const QSharedPointer<OneBook> &book);

} // namespace BookLayout
