#include "net/cloudrecordkeys.h"

#include "book/onebook.h"
#include "net/cloudjobs.h"
#include "net/uploadbook.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {

// The book message that holds the random part.
const QString kSeed = QStringLiteral("cloudKeySeed");
constexpr int kSeedBytes = 16;
constexpr int kPartBytes = 12;

bool isNew(const UploadSub &volume)
{
    return volume.getSubId() == 0;
}

bool isNew(const UploadChap &chapter)
{
    return chapter.getChapId() <= 0;
}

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

bool CloudRecordKeys::stamp(const QSharedPointer<OneBook> &book, UploadBook *record)
{
    QList<UploadSub> volumes = record->getUploadSubs();
    bool anyNew = false;
    for (const UploadSub &volume : std::as_const(volumes)) {
        anyNew = anyNew || isNew(volume);
        for (const UploadChap &chapter : volume.getUploadChaps())
            anyNew = anyNew || isNew(chapter);
        if (anyNew)
            break;
    }
    if (!anyNew)
        return true;
    QString part;
    if (!CloudJobs::onGui([&] { part = bookPart(*book, true); }))
        return false;
    if (part.isEmpty())
        return true;
    for (UploadSub &volume : volumes) {
        if (isNew(volume))
            volume.setLocalKey(key(part, volume.getPosition()));
        QList<UploadChap> chapters = volume.getUploadChaps();
        bool keyed = false;
        for (UploadChap &chapter : chapters) {
            if (!isNew(chapter))
                continue;
            chapter.setLocalKey(key(part, chapter.getPosition()));
            keyed = true;
        }
        if (keyed)
            volume.setUploadChaps(chapters);
    }
    record->setUploadSubs(volumes);
    return true;
}
