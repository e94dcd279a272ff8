#include "book/onechapter.h"

#include "book/booklogging.h"
#include "book/bookmanager.h"
#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onesubsection.h"
#include "book/rowmemento.h"
#include "book/wordcounter.h"
#include "core/constants.h"
#include "core/encryptutil.h"
#include "db/bookdaomaster.h"
#include "db/cloudkeytable.h"
#include "db/dbutil.h"
#include "db/pntext.h"

#include <QSqlQuery>
#include <QStringDecoder>

namespace {

const QByteArray &chapterKey()
{
    return CHAPTER_KEY;
}

// Why a text could not be sealed: the chapter key cannot encrypt it.
QString unsealedText()
{
    return QStringLiteral("章节正文无法加密（章节密钥不可用）");
}

bool sameMs(const QDateTime &a, const QDateTime &b)
{
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

void copyColumns(const PnChapter &from, PnChapter &to)
{
    to.assignColumns(from);
}

// An empty but not null byte array: an empty text, not a failed read.
QByteArray emptyBytes()
{
    return QByteArray("", 0);
}

bool inTransaction(const QString &path)
{
    return DBUtil::transactionState(path).depth > 0;
}

} // namespace

OneChapter::OneChapter(BookDaoMaster *master, const PnChapter &row,
                       QWeakPointer<OneSubsection> volume)
    : m_master(master)
    , m_volume(std::move(volume))
{
    copyColumns(row, *this);
}

OneChapter::~OneChapter()
{
    qCDebug(lcBook) << "OneChapter release:" << PnChapter::name();
}

void OneChapter::fail(const char *where, const QString &error)
{
    qCCritical(lcBook).noquote() << where << error;
    {
        QMutexLocker lock(&m_valueLock);
        m_lastError = error;
    }
    if (m_master)
        m_master->setLastError(error);
}

BookDaoMaster &OneChapter::master() const
{
    if (!m_master)
        throw QStringLiteral("the book of chapter %1 is closed").arg(PnChapter::id().toLongLong());
    return *m_master;
}

QString OneChapter::textPath() const
{
    return master().path;
}

void OneChapter::snapshot(PnChapter &into) const
{
    QMutexLocker lock(&m_valueLock);
    copyColumns(*this, into);
}

void OneChapter::assignRow(const PnChapter &row)
{
    QMutexLocker lock(&m_valueLock);
    copyColumns(row, *this);
}

void OneChapter::writeRow()
{
    PnChapter row;
    snapshot(row);
    master().pnChapterDao.update(&row, true);
}

void OneChapter::invalidateVolumeStatus()
{
    if (const auto volume = getSubsection().toStrongRef())
        volume->invalidateCloudStatus();
}

void OneChapter::persist(bool touch, bool invalidateVolume)
{
    if (touch) {
        QMutexLocker lock(&m_valueLock);
        PnChapter::setUpdatedAt(QDateTime::currentDateTime());
    }
    if (invalidateVolume)
        invalidateVolumeStatus();
    try {
        writeRow();
    } catch (const QString &error) {
        // Inside a transaction the whole operation fails and rolls back.
        if (m_master && inTransaction(m_master->path))
            throw;
        fail("OneChapter::updateThis:", error);
    }
}

void OneChapter::updateThis(bool touch)
{
    persist(touch, true);
}

void OneChapter::changeColumn(const char *column, const QVariant &value, bool touch)
{
    const QMetaProperty property =
        PnChapter::staticMetaObject.property(PnChapter::staticMetaObject.indexOfProperty(column));
    QVariant old;
    QVariant id;
    QDateTime oldUpdated;
    QDateTime stamp;
    {
        QMutexLocker lock(&m_valueLock);
        id = PnChapter::id();
        old = property.read(this);
        property.write(this, value);
        if (touch) {
            oldUpdated = PnChapter::updatedAt();
            stamp = QDateTime::currentDateTime();
            PnChapter::setUpdatedAt(stamp);
        }
    }
    invalidateVolumeStatus();
    try {
        const QString assignment = QString::fromLatin1(column) + QStringLiteral("=?");
        QVariantList values{value};
        QString sql = QStringLiteral("update PnChapter set ") + assignment;
        if (touch) {
            sql += QStringLiteral(",updatedAt=?");
            values << stamp;
        }
        values << id;
        const QSqlQuery query = master().execSql(sql + QStringLiteral(" where id=?"), values);
        if (query.numRowsAffected() != 1)
            throw QStringLiteral("the chapter row %1 is missing").arg(id.toLongLong());
    } catch (const QString &error) {
        // The object never keeps what the file does not hold.
        {
            QMutexLocker lock(&m_valueLock);
            property.write(this, old);
            if (touch)
                PnChapter::setUpdatedAt(oldUpdated);
        }
        invalidateVolumeStatus();
        if (m_master && inTransaction(m_master->path))
            throw;
        fail("OneChapter::updateThis:", error);
    }
}

// ---------------------------------------------------------------- values

#define PN_LOCKED_GETTER(type, getter)                                                             \
    type OneChapter::getter() const                                                                \
    {                                                                                              \
        QMutexLocker lock(&m_valueLock);                                                           \
        return PnChapter::getter();                                                                \
    }

PN_LOCKED_GETTER(QVariant, id)
PN_LOCKED_GETTER(QVariant, subId)
PN_LOCKED_GETTER(QString, name)
PN_LOCKED_GETTER(QVariant, count)
PN_LOCKED_GETTER(QVariant, selection)
PN_LOCKED_GETTER(QVariant, textId)
PN_LOCKED_GETTER(QVariant, nextId)
PN_LOCKED_GETTER(QVariant, yunId)
PN_LOCKED_GETTER(QString, md5)
PN_LOCKED_GETTER(QString, yunMd5)
PN_LOCKED_GETTER(QDateTime, yunUpdatedAt)
PN_LOCKED_GETTER(QDateTime, yunTextUpdatedAt)
PN_LOCKED_GETTER(QDateTime, updatedAt)
PN_LOCKED_GETTER(QDateTime, textUpdatedAt)
PN_LOCKED_GETTER(QDateTime, createdAt)
PN_LOCKED_GETTER(QVariant, isDelete)

#undef PN_LOCKED_GETTER

qint64 OneChapter::sortId() const
{
    QMutexLocker lock(&m_valueLock);
    return PnChapter::sortId();
}

qint64 OneChapter::sortNext() const
{
    QMutexLocker lock(&m_valueLock);
    return PnChapter::sortNext();
}

// ---------------------------------------------------------------- reading

QByteArray OneChapter::getTextBytes()
{
    return readTextBytes(nullptr);
}

QByteArray OneChapter::readTextBytes(QString *storedMd5)
{
    QVariant textId;
    {
        QMutexLocker lock(&m_valueLock);
        textId = PnChapter::textId();
    }
    try {
        const QSharedPointer<PnText> row = master().pnTextDao.findById(textId);
        // A chapter without a text row has never had a text: an empty chapter.
        if (!row || row->text().isEmpty())
            return emptyBytes();
        if (storedMd5)
            *storedMd5 = row->md5();
        return row->text();
    } catch (const QString &error) {
        fail("OneChapter::getTextBytes:", error);
        return QByteArray();
    }
}

QString OneChapter::decryptText(const QByteArray &blob)
{
    if (blob.isEmpty())
        return QStringLiteral("");
    const QByteArray plain = EncryptUtil::decryptAES(chapterKey(), blob);
    // Nothing stores an empty text as a blob: an empty result is a failed decryption.
    if (plain.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(plain);
    // A key that passed the padding check by chance still yields no UTF-8.
    if (decoder.hasError())
        return QString();
    return text;
}

QString OneChapter::getText()
{
    QString storedMd5;
    const QByteArray blob = readTextBytes(&storedMd5);
    if (blob.isNull())
        return QString();
    const QString text = decryptText(blob);
    if (text.isNull()) {
        fail("OneChapter::getText:",
             QStringLiteral("the text of chapter %1 cannot be decrypted (written with another "
                            "chapter key, or damaged)")
                 .arg(PnChapter::id().toLongLong()));
    } else if (!storedMd5.isEmpty()) {
        QMutexLocker lock(&m_valueLock);
        m_readableMd5 = storedMd5;
    }
    return text;
}

QString OneChapter::getMd5()
{
    {
        QMutexLocker lock(&m_valueLock);
        if (!PnChapter::md5().isNull())
            return PnChapter::md5();
    }
    const QByteArray blob = getTextBytes();
    if (blob.isNull())
        return QString(); // unreadable now: nothing is stored, the next call tries again
    const QString digest = EncryptUtil::md5(blob);
    bool changed = false;
    {
        QMutexLocker lock(&m_valueLock);
        // An empty digest counts as equal to a missing one: nothing to write then.
        changed = !digest.isEmpty() && digest != PnChapter::md5();
    }
    if (changed) {
        try {
            changeColumn("md5", digest, false);
        } catch (const QString &) {
            // Logged by the transaction's owner; the digest is still the answer.
        }
    }
    return digest;
}

QList<QSharedPointer<PnText>> OneChapter::getHistoryTexts()
{
    QVariant id, textId;
    {
        QMutexLocker lock(&m_valueLock);
        id = PnChapter::id();
        textId = PnChapter::textId();
    }
    try {
        return master()
            .pnTextDao.query()
            .where(QStringLiteral("chapId"), id)
            .where(QStringLiteral("id"), QStringLiteral("!="), textId)
            .desc(QStringLiteral("createdAt"))
            .list();
    } catch (const QString &error) {
        fail("OneChapter::getHistoryTexts:", error);
        return {};
    }
}

QWeakPointer<OneSubsection> OneChapter::getSubsection() const
{
    QMutexLocker lock(&m_valueLock);
    return m_volume;
}

QWeakPointer<OneBook> OneChapter::getBook() const
{
    if (const auto volume = getSubsection().toStrongRef())
        return volume->getBook();
    return QWeakPointer<OneBook>();
}

int OneChapter::getWordCountType() const
{
    if (const auto book = getBook().toStrongRef())
        return book->getWordCountType();
    return WordCountType::Words;
}

QString OneChapter::lastError() const
{
    {
        QMutexLocker lock(&m_valueLock);
        if (!m_lastError.isEmpty())
            return m_lastError;
    }
    return m_master ? m_master->lastError() : QString();
}

bool OneChapter::isTextOnlyInCloud()
{
    QMutexLocker lock(&m_valueLock);
    return PnChapter::yunId().toLongLong() > 0 && !PnChapter::textUpdatedAt().isValid();
}

bool OneChapter::isTextOutOfReach()
{
    {
        QMutexLocker lock(&m_valueLock);
        if (PnChapter::yunId().toLongLong() > 0 || PnChapter::textUpdatedAt().isValid())
            return false;
    }
    // A text stored here without a text time (a file older than the times) is no text
    // out of reach; an unreadable one is not judged here.
    const QByteArray blob = getTextBytes();
    return !blob.isNull() && blob.isEmpty();
}

void OneChapter::markPlacedHere()
{
    qint64 id = 0;
    QDateTime at;
    {
        QMutexLocker lock(&m_valueLock);
        // A chapter the cloud does not know is placed by its first upload anyway.
        if (PnChapter::yunId().toLongLong() <= 0)
            return;
        id = PnChapter::id().toLongLong();
        at = PnChapter::updatedAt();
    }
    if (const auto book = getBook().toStrongRef())
        book->markPlacedHere(PlaceMarks::Chapter, id, at);
}

int OneChapter::getCloudStatus()
{
    const auto book = getBook().toStrongRef();
    if (!book || book->getYunId() <= 0)
        return CloudStatus::NeedUpload;
    return compareWithCloud();
}

int OneChapter::compareWithCloud() const
{
    QMutexLocker lock(&m_valueLock);
    const QDateTime updated = PnChapter::updatedAt();
    const QDateTime yunUpdated = PnChapter::yunUpdatedAt();
    const QDateTime textUpdated = PnChapter::textUpdatedAt();
    const QDateTime yunTextUpdated = PnChapter::yunTextUpdatedAt();
    if (PnChapter::md5() == PnChapter::yunMd5() && updated == yunUpdated &&
        textUpdated == yunTextUpdated)
        return CloudStatus::Synced;
    // An invalid time is earlier than every valid one, as QDateTime orders them.
    int s = CloudStatus::Synced;
    if (updated < yunUpdated)
        s = CloudStatus::NeedPull;
    else if (yunUpdated < updated)
        s = CloudStatus::NeedUpload;
    if (textUpdated < yunTextUpdated)
        s |= CloudStatus::NeedPull;
    else if (yunTextUpdated < textUpdated)
        s |= CloudStatus::NeedUpload;
    if (!textUpdated.isValid())
        s |= CloudStatus::NoLocalTextTime;
    return s;
}

// ---------------------------------------------------------------- text

QString OneChapter::cutText(const QString &text)
{
    if (text.size() <= MaxTextLength)
        return text;
    qsizetype length = MaxTextLength;
    // Half a pair would be stored as a replacement character.
    if (text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

OneChapter::Sealed OneChapter::seal(const QString &text)
{
    Sealed s;
    s.text = cutText(text);
    s.md5 = QLatin1String(""); // an empty text has an empty, not a missing, digest
    if (!s.text.isEmpty()) {
        s.blob = EncryptUtil::encryptAES(chapterKey(), s.text.toUtf8());
        s.md5 = EncryptUtil::md5(s.blob);
    }
    return s;
}

bool OneChapter::setText(const QString &text, const QVariant &count, const QDateTime &textTime,
                         bool historyFirst)
{
    const Sealed sealed = seal(text);
    if (!sealed.text.isEmpty() && sealed.blob.isEmpty()) {
        // An unusable chapter key: the text was not stored, empty or otherwise.
        fail("OneChapter::setText:", unsealedText());
        return false;
    }
    const qint64 newCount =
        count.isNull() ? WordCounter::count(sealed.text, getWordCountType()) : count.toLongLong();
    const QDateTime stamp = textTime.isValid() ? textTime : QDateTime::currentDateTime();
    QVariant id;
    {
        QMutexLocker lock(&m_valueLock);
        id = PnChapter::id();
    }

    try {
        BookDaoMaster &book = master();
        DBUtil::transaction(book.path, [&] {
            // Read under the write lock what the file holds now, not a copy taken before
            // waiting for it: the save touches the text columns only, so a rename or move
            // made meanwhile stays.
            QSqlQuery chapterRow = book.execSql(
                QStringLiteral("select textId,count,md5 from PnChapter where id = ?"), {id});
            if (!chapterRow.next()) {
                AbstractDao::throwIfFailed(chapterRow);
                throw QStringLiteral("the chapter row %1 is missing").arg(id.toLongLong());
            }
            const QVariant textId = chapterRow.value(0);
            const qint64 oldCount = chapterRow.value(1).toLongLong();
            const QString oldMd5 = chapterRow.value(2).toString();

            // A text this program cannot read is never replaced: it may be the only copy.
            // The stored text is known readable when its digest is the one this object last
            // read or wrote; otherwise it is read and decrypted here.
            QSqlQuery digestRow =
                book.execSql(QStringLiteral("select md5 from PnText where id = ?"), {textId});
            if (!digestRow.next()) {
                AbstractDao::throwIfFailed(digestRow);
                throw QStringLiteral("the chapter's text row %1 is missing")
                    .arg(textId.toLongLong());
            }
            const QString storedMd5 = digestRow.value(0).toString();
            QByteArray oldBlob;
            if (historyFirst || storedMd5.isEmpty() || storedMd5 != readableMd5()) {
                QSqlQuery textRow =
                    book.execSql(QStringLiteral("select text from PnText where id = ?"), {textId});
                if (!textRow.next()) {
                    AbstractDao::throwIfFailed(textRow);
                    throw QStringLiteral("the chapter's text row %1 is missing")
                        .arg(textId.toLongLong());
                }
                oldBlob = textRow.value(0).toByteArray();
                if (!oldBlob.isEmpty() && decryptText(oldBlob).isNull())
                    throw QStringLiteral("the stored text of chapter %1 cannot be decrypted "
                                         "(another chapter key, or damaged); it is kept and the "
                                         "new text is not saved")
                        .arg(id.toLongLong());
            }
            if (historyFirst) {
                // A failure is logged there and does not stop the save.
                saveHistory(oldBlob, oldCount,
                            oldMd5.isEmpty() ? EncryptUtil::md5(oldBlob) : oldMd5);
            }

            const QSqlQuery textUpdate = book.execSql(
                QStringLiteral("update PnText set chapId=?,text=?,count=?,md5=? where id = ?"),
                {id, sealed.blob, newCount, sealed.md5, textId});
            if (textUpdate.numRowsAffected() != 1)
                throw QStringLiteral("the chapter's text row %1 is missing")
                    .arg(textId.toLongLong());
            const QSqlQuery rowUpdate = book.execSql(
                QStringLiteral("update PnChapter set md5=?,count=?,textUpdatedAt=? where id = ?"),
                {sealed.md5, newCount, stamp, id});
            if (rowUpdate.numRowsAffected() != 1)
                throw QStringLiteral("the chapter row %1 is missing").arg(id.toLongLong());
        });
    } catch (const QString &error) {
        fail("OneChapter::setText(text):", error);
        return false;
    }
    {
        QMutexLocker lock(&m_valueLock);
        PnChapter::setMd5(sealed.md5);
        PnChapter::setCount(newCount);
        PnChapter::setTextUpdatedAt(stamp);
        m_readableMd5 = sealed.md5;
    }
    invalidateVolumeStatus();
    return true;
}

QString OneChapter::readableMd5() const
{
    QMutexLocker lock(&m_valueLock);
    return m_readableMd5;
}

bool OneChapter::saveHistory(const QString &text, const QVariant &count)
{
    Sealed sealed;
    qint64 n = 0;
    try {
        sealed = seal(text);
        if (!sealed.text.isEmpty() && sealed.blob.isEmpty())
            throw unsealedText();
        n = count.isNull() ? WordCounter::count(sealed.text, getWordCountType())
                           : count.toLongLong();
    } catch (const QString &error) {
        fail("OneChapter::saveHistory(text...):", error);
        return false;
    }
    return saveHistory(sealed.blob, n, sealed.md5);
}

bool OneChapter::saveHistory(const QByteArray &blob, qint64 count, const QString &md5)
{
    QVariant id, textId;
    {
        QMutexLocker lock(&m_valueLock);
        id = PnChapter::id();
        textId = PnChapter::textId();
    }
    try {
        PnText version;
        version.setChapId(id);
        version.setText(blob);
        version.setCount(count);
        version.setMd5(md5);
        version.setCreatedAt(QDateTime::currentDateTime());
        master().pnTextDao.insert(&version);

        const qint64 rows = master().pnTextDao.query().where(QStringLiteral("chapId"), id).count();
        if (rows > MaxTextRows) {
            master().execSql(QStringLiteral("delete from PnText where id in (select id from PnText "
                                            "where chapId = ? and id != ? order by createdAt asc "
                                            "limit ?)"),
                             {id, textId, rows - MaxTextRows});
        }
    } catch (const QString &error) {
        fail("OneChapter::saveHistory(bytes...):", error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- recycling

bool OneChapter::deleteThisChapter(CloudCopy copy)
{
    // A failed move to the recycle bin leaves this chapter and its predecessor as they were.
    RowMemento memento;
    memento.keep(sharedFromThis());
    if (const auto volume = getSubsection().toStrongRef())
        memento.keep(volume->loadedChapters());
    try {
        DBUtil::transaction(textPath(), [&] {
            {
                QMutexLocker lock(&m_valueLock);
                PnChapter::setIsDelete(1);
            }
            if (copy == CloudCopy::Gone) {
                setYunId(0);
                setYunMd5(QString());
                setYunUpdatedAt(QDateTime());
                setYunTextUpdatedAt(QDateTime());
            }
            // A text only in the cloud keeps the count its cloud record gave: the recycle
            // bin shows what the chapter held, not a made-up zero.
            updateThis(true);

            QVariant id, subId, nextId;
            {
                QMutexLocker lock(&m_valueLock);
                id = PnChapter::id();
                subId = PnChapter::subId();
                nextId = PnChapter::nextId();
            }
            // The predecessor's new link is bookkeeping, no change of its own record: the
            // cloud keeps its place, and the next pull may still move it.
            master().execSql(QStringLiteral("update PnChapter set nextId=? where "
                                            "subId=? and nextId=? and isDelete=0"),
                             {nextId, subId, id});
            // The loaded predecessor follows the row, so its next full write keeps the new link.
            if (const auto volume = getSubsection().toStrongRef()) {
                if (volume->getBook()) {
                    for (const auto &other : volume->loadedChapters()) {
                        if (other.data() == this)
                            continue;
                        QMutexLocker lock(&other->m_valueLock);
                        if (other->PnChapter::nextId().toLongLong() == id.toLongLong() &&
                            other->PnChapter::isDelete().toLongLong() == 0) {
                            other->PnChapter::setNextId(nextId);
                        }
                    }
                }
            }
        });
    } catch (const QString &error) {
        memento.restore();
        invalidateVolumeStatus();
        fail("OneChapter::deleteThisChapter:", error);
        return false;
    }
    return true;
}

// For good, with its text. A row of the recycle bin whose cloud deletion is not confirmed
// stays, hidden and without its text, until the cloud answers (CloudDeletions).
bool OneChapter::deleteThisChapterCompletely()
{
    QVariant id;
    {
        QMutexLocker lock(&m_valueLock);
        id = PnChapter::id();
    }
    try {
        DBUtil::transaction(textPath(), [&] {
            // A row whose cloud deletion waits stays, hidden, to send it again.
            CloudDeletions::purgeChapter(master(), id.toLongLong());
        });
    } catch (const QString &error) {
        fail("OneChapter::deleteThisChapterCompletely:", error);
        return false;
    }
    return true;
}

void OneChapter::followDroppedLink()
{
    {
        QMutexLocker lock(&m_valueLock);
        PnChapter::setYunId(0);
        PnChapter::setYunMd5(QString());
        PnChapter::setYunUpdatedAt(QDateTime());
        PnChapter::setYunTextUpdatedAt(QDateTime());
    }
    invalidateVolumeStatus();
}

bool OneChapter::recoverDeletedThisChapter(const QVariant &volumeId)
{
    // The file says whether the cloud copy is still linked: this object may be older than
    // an answer to its deletion.
    qint64 kept = 0;
    try {
        kept = CloudDeletions::linkedCloudId(textPath(), CloudDeletions::Kind::Chapter,
                                             id().toLongLong());
    } catch (const QString &error) {
        fail("OneChapter::recoverDeletedThisChapter:", error);
        return false;
    }
    if (kept <= 0 && yunId().toLongLong() > 0)
        followDroppedLink();
    // Back in the book it would read as empty, and an upload would make it empty everywhere.
    if (isTextOutOfReach()) {
        fail("OneChapter::recoverDeletedThisChapter:",
             QStringLiteral("the text of chapter %1 never came to this computer and its cloud "
                            "copy is deleted")
                 .arg(id().toLongLong()));
        return false;
    }
    RowMemento memento;
    memento.keep(sharedFromThis());
    memento.keep(getSubsection().toStrongRef());
    bool keptVolumeReturns = false;
    try {
        DBUtil::transaction(textPath(), [&] {
            // A volume that had gone comes back as a change here; a live one keeps its
            // record's time, so the sync leaves its name and place to the cloud. A record
            // whose cloud copy is gone comes back as one the cloud does not have: under a
            // fresh key, no answer the cloud kept for the deleted record (sent again after a
            // lost answer) stands for it, whatever the clocks of the two computers said. One
            // whose cloud deletion is not confirmed is the cloud's record still, taken back
            // under its cloud id and key: the cloud never gets a second one.
            if (const auto volume = getSubsection().toStrongRef()) {
                const bool returns = volume->PnSub::isDelete().toLongLong() != 0;
                const bool linked =
                    CloudDeletions::linkedCloudId(textPath(), CloudDeletions::Kind::Volume,
                                                  volume->PnSub::id().toLongLong()) > 0;
                if (!linked && volume->PnSub::yunId().toLongLong() > 0)
                    volume->followDroppedLinks(true, {});
                volume->PnSub::setIsDelete(0);
                volume->updateThis(returns);
                if (returns && !linked)
                    CloudKeyTable::renew(textPath(), CloudKeyTable::Volume,
                                         volume->PnSub::id().toLongLong());
                keptVolumeReturns = returns && linked;
            }
            {
                QMutexLocker lock(&m_valueLock);
                PnChapter::setIsDelete(0);
                if (volumeId.isValid() && !volumeId.isNull())
                    PnChapter::setSubId(volumeId);
                PnChapter::setNextId(-1);
                if (kept > 0)
                    PnChapter::setYunId(kept);
            }
            // The kept record comes back as a change here, so that the upload sends it and
            // a pull that finds its cloud copy deleted meanwhile keeps it.
            updateThis(kept > 0);
            if (kept <= 0)
                CloudKeyTable::renew(textPath(), CloudKeyTable::Chapter, id().toLongLong());
        });
    } catch (const QString &error) {
        memento.restore();
        invalidateVolumeStatus();
        fail("OneChapter::recoverDeletedThisChapter:", error);
        return false;
    }
    // It comes back last in its volume, and a volume that had gone last among the volumes:
    // the cloud's copies kept go there too.
    if (kept > 0)
        markPlacedHere();
    if (keptVolumeReturns) {
        const auto volume = getSubsection().toStrongRef();
        if (const auto book = getBook().toStrongRef(); volume && book)
            book->markPlacedHere(PlaceMarks::Volume, volume->PnSub::id().toLongLong(),
                                 volume->PnSub::updatedAt());
    }
    return true;
}

bool OneChapter::setSubsection(const QSharedPointer<OneSubsection> &volume)
{
    const auto current = getSubsection().toStrongRef();
    if (!volume || !current || volume->getBook() != current->getBook())
        return false;
    {
        QMutexLocker lock(&m_valueLock);
        m_volume = volume;
    }
    if (subId().toLongLong() != volume->PnSub::id().toLongLong())
        setSubId(volume->PnSub::id(), true);
    return true;
}

bool OneChapter::setWordCountType(int type)
{
    if (const auto book = getBook().toStrongRef())
        return book->setWordCountType(type);
    return false;
}

// ---------------------------------------------------------------- setters

// Each setter writes only its own column, so two threads changing different columns of
// one chapter never undo each other.
#define PN_SET_INT(getter, column, value, touch)                                                   \
    {                                                                                              \
        QMutexLocker lock(&m_valueLock);                                                           \
        if (PnChapter::getter().toLongLong() == (value).toLongLong())                              \
            return;                                                                                \
    }                                                                                              \
    changeColumn(column, value, touch);

void OneChapter::setCount(const QVariant &count)
{
    PN_SET_INT(count, "count", count, false)
}

void OneChapter::setNextId(const QVariant &nextId)
{
    PN_SET_INT(nextId, "nextId", nextId, false)
}

void OneChapter::setSelection(const QVariant &selection)
{
    PN_SET_INT(selection, "selection", selection, false)
}

void OneChapter::setSubId(const QVariant &subId)
{
    setSubId(subId, true);
}

void OneChapter::setSubId(const QVariant &subId, bool touch)
{
    PN_SET_INT(subId, "subId", subId, touch)
}

void OneChapter::setYunId(const QVariant &yunId)
{
    PN_SET_INT(yunId, "yunId", yunId, false)
}

#undef PN_SET_INT

void OneChapter::setName(const QString &name)
{
    setName(name, true);
}

void OneChapter::setName(const QString &name, bool touch)
{
    const QString legal = BookManager::toLegalFileName(name);
    {
        QMutexLocker lock(&m_valueLock);
        if (PnChapter::name() == legal)
            return;
    }
    changeColumn("name", legal, touch);
}

#define PN_SET_VALUE(getter, column, value, equal)                                                 \
    {                                                                                              \
        QMutexLocker lock(&m_valueLock);                                                           \
        if (equal(PnChapter::getter(), value))                                                     \
            return;                                                                                \
    }                                                                                              \
    changeColumn(column, value, false);

namespace {
bool sameText(const QString &a, const QString &b)
{
    return a == b;
}
} // namespace

void OneChapter::setMd5(const QString &md5)
{
    PN_SET_VALUE(md5, "md5", md5, sameText)
}

void OneChapter::setYunMd5(const QString &yunMd5)
{
    PN_SET_VALUE(yunMd5, "yunMd5", yunMd5, sameText)
}

void OneChapter::setTextUpdatedAt(const QDateTime &time)
{
    PN_SET_VALUE(textUpdatedAt, "textUpdatedAt", time, sameMs)
}

void OneChapter::setYunUpdatedAt(const QDateTime &time)
{
    PN_SET_VALUE(yunUpdatedAt, "yunUpdatedAt", time, sameMs)
}

void OneChapter::setYunTextUpdatedAt(const QDateTime &time)
{
    PN_SET_VALUE(yunTextUpdatedAt, "yunTextUpdatedAt", time, sameMs)
}

void OneChapter::setRecordTime(const QDateTime &time)
{
    PN_SET_VALUE(updatedAt, "updatedAt", time, sameMs)
}

#undef PN_SET_VALUE
