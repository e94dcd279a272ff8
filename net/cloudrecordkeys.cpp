#include "net/cloudrecordkeys.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/cloudkeytable.h"
#include "net/cloudjobs.h"
#include "net/netlog.h"
#include "net/uploadbook.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>

namespace {

// The book message that holds the random part.
const QString kSeed = QStringLiteral("cloudKeySeed");
constexpr int kSeedBytes = 16;
constexpr int kPartBytes = 12;

} // namespace

QString CloudRecordKeys::bookPart(OneBook &book, bool make)
{
    QString seed = book.getBookMsg(kSeed).toString();
    if (seed.isEmpty()) {
        if (!make)
            return QString();
        QByteArray bytes(kSeedBytes, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                              kSeedBytes / int(sizeof(quint32)));
        seed = QString::fromLatin1(bytes.toBase64());
        if (!book.setBookMsg(kSeed, seed))
            return QString();
    }
    // A copy of the file on another computer makes keys of its own.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(seed.toUtf8());
    hash.addData(QSysInfo::machineUniqueId());
    return QString::fromLatin1(
        hash.result()
            .left(kPartBytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString CloudRecordKeys::key(const QString &bookPart, qint64 localId)
{
    return bookPart + QLatin1Char('-') + QString::number(localId);
}

CloudRecordKeys::Keys CloudRecordKeys::Keys::of(OneBook &book, const QList<qint64> &volumes,
                                                const QList<qint64> &chapters, bool make)
{
    return read(book, &volumes, &chapters, make);
}

CloudRecordKeys::Keys CloudRecordKeys::Keys::of(OneBook &book, bool make)
{
    // The table holds the keys of the rows there are: reading it whole costs less than asking
    // for the live rows' by id. Their ids are wanted only to find one without a stored key.
    if (!make)
        return read(book, nullptr, nullptr, false);
    QList<QSharedPointer<OneSubsection>> lists = book.getSubsections(false);
    if (const auto outline = book.getOutline())
        lists.append(outline);
    QList<qint64> volumes;
    QList<qint64> chapters;
    for (const auto &volume : std::as_const(lists)) {
        volumes.append(volume->id().toLongLong());
        for (const auto &chapter : volume->getChapters(false))
            chapters.append(chapter->id().toLongLong());
    }
    return read(book, &volumes, &chapters, true);
}

CloudRecordKeys::Keys CloudRecordKeys::Keys::read(OneBook &book, const QList<qint64> *volumes,
                                                  const QList<qint64> *chapters, bool make)
{
    Keys keys;
    const QString path = book.getMaster()->path;
    const auto stored = [&path](CloudKeyTable::Kind kind, const QList<qint64> *ids) {
        return ids ? CloudKeyTable::read(path, kind, *ids) : CloudKeyTable::read(path, kind);
    };
    try {
        keys.m_volumes = stored(CloudKeyTable::Volume, volumes);
        keys.m_chapters = stored(CloudKeyTable::Chapter, chapters);
    } catch (const QString &error) {
        // The records then go without keys: a derived key could be another record's.
        qCWarning(lcNet).noquote() << "CloudRecordKeys: stored keys:" << error;
        return Keys();
    }
    // Every key read is one asked for: as many as the ids, none lacks.
    const auto lacksKey = [](const QHash<qint64, QString> &stored, const QList<qint64> *ids) {
        return ids && ids->size() > stored.size() &&
               std::any_of(ids->cbegin(), ids->cend(),
                           [&stored](qint64 id) { return !stored.contains(id); });
    };
    const bool unstored =
        make && (lacksKey(keys.m_volumes, volumes) || lacksKey(keys.m_chapters, chapters));
    keys.m_part = bookPart(book, unstored);
    return keys;
}

QString CloudRecordKeys::Keys::volume(qint64 localId) const
{
    const auto stored = m_volumes.constFind(localId);
    return stored != m_volumes.cend() ? *stored : derived(localId);
}

QString CloudRecordKeys::Keys::chapter(qint64 localId) const
{
    const auto stored = m_chapters.constFind(localId);
    return stored != m_chapters.cend() ? *stored : derived(localId);
}

QString CloudRecordKeys::Keys::derived(qint64 localId) const
{
    return m_part.isEmpty() ? QString() : key(m_part, localId);
}

bool CloudRecordKeys::stamp(const QSharedPointer<OneBook> &book, UploadBook *record)
{
    // Every record, the ones with a cloud id too: the service looks a key up only for an id
    // it does not hold (the other computer deleted the record meanwhile), and the record
    // it then makes carries the key, so that the next pull knows it for this one. A book
    // new to the cloud goes with its key too: sent again, it finds the cloud copy made then.
    // Only the keys of the records sent are read: the GUI thread's share does not grow with
    // the book.
    QList<UploadSub> volumes = record->getUploadSubs();
    QList<qint64> volumeIds;
    QList<qint64> chapterIds;
    for (const UploadSub &volume : std::as_const(volumes)) {
        volumeIds.append(volume.getPosition());
        for (const UploadChap &chapter : volume.getUploadChaps())
            chapterIds.append(chapter.getPosition());
    }
    Keys keys;
    QString bookKey;
    const bool newBook = record->getBookId() <= 0;
    if (!CloudJobs::onGui([&] {
            keys = Keys::of(*book, volumeIds, chapterIds, true);
            if (newBook)
                bookKey = book->cloudKey(true);
        }))
        return false;
    if (!bookKey.isEmpty())
        record->setLocalKey(bookKey);
    for (UploadSub &volume : volumes) {
        volume.setLocalKey(keys.volume(volume.getPosition()));
        QList<UploadChap> chapters = volume.getUploadChaps();
        for (UploadChap &chapter : chapters)
            chapter.setLocalKey(keys.chapter(chapter.getPosition()));
        volume.setUploadChaps(chapters);
    }
    record->setUploadSubs(volumes);
    return true;
}
