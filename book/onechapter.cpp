#include "book/onechapter.h"

#include "book/bookmanager.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onesubsection.h"
#include "book/rowcolumns.h"
#include "book/wordcounter.h"
#include "core/constants.h"
#include "core/encryptutil.h"
#include "db/bookdaomaster.h"
#include "db/dbutil.h"
#include "db/pntext.h"

#include <QSqlQuery>

namespace {

const QByteArray &chapterKey()
{
    return CHAPTER_KEY;
}

bool sameMs(const QDateTime &a, const QDateTime &b)
{
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

void copyColumns(const QObject &from, QObject &to)
{
    copyRowColumns(PnChapter::staticMetaObject, from, to);
}

// Rows changed by the last statement on this thread's connection to the file.
qint64 changedRows(const QString &path)
{
    QSqlQuery q(DBUtil::getDatabase(path));
    if (!q.exec(QStringLiteral("select changes()")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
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
    qDebug() << "OneChapter release:" << PnChapter::name();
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

void OneChapter::recomputeVolumeStatus()
{
    if (const auto volume = m_volume.toStrongRef())
        volume->getCloudStatus(true);
}

void OneChapter::persist(bool touch, bool recomputeVolume)
{
    if (touch) {
        QMutexLocker lock(&m_valueLock);
        PnChapter::setUpdatedAt(QDateTime::currentDateTime());
    }
    if (recomputeVolume)
        recomputeVolumeStatus();
    try {
        writeRow();
    } catch (const QString &error) {
        qCritical().noquote() << "OneChapter::updateThis:" << error;
    }
}

void OneChapter::updateThis(bool touch)
{
    persist(touch, true);
}

// ---------------------------------------------------------------- reading

QByteArray OneChapter::getTextBytes()
{
    QVariant textId;
    {
        QMutexLocker lock(&m_valueLock);
        textId = PnChapter::textId();
    }
    if (!m_master)
        return QByteArray();
    const QSharedPointer<PnText> row = m_master->pnTextDao.findById(textId);
    return row ? row->text() : QByteArray();
}

QString OneChapter::decryptText(const QByteArray &blob)
{
    if (blob.isEmpty())
        return QString();
    const QByteArray plain = EncryptUtil::decryptAES(chapterKey(), blob);
    if (plain.isEmpty())
        return QString();
    return QString::fromUtf8(plain);
}

QString OneChapter::getText()
{
    return decryptText(getTextBytes());
}

QString OneChapter::getMd5()
{
    {
        QMutexLocker lock(&m_valueLock);
        if (!PnChapter::md5().isNull())
            return PnChapter::md5();
    }
    const QString digest = EncryptUtil::md5(getTextBytes());
    bool changed = false;
    {
        QMutexLocker lock(&m_valueLock);
        // An empty digest counts as equal to a missing one: nothing to write then.
        changed = !digest.isEmpty() && digest != PnChapter::md5();
        if (changed)
            PnChapter::setMd5(digest);
    }
    if (changed)
        persist(false);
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
    if (!m_master)
        return {};
    return m_master->pnTextDao.query()
        .where(QStringLiteral("chapId"), id)
        .where(QStringLiteral("id"), QStringLiteral("!="), textId)
        .desc(QStringLiteral("createdAt"))
        .list();
}

QWeakPointer<OneSubsection> OneChapter::getSubsection() const
{
    return m_volume;
}

QWeakPointer<OneBook> OneChapter::getBook() const
{
    if (const auto volume = m_volume.toStrongRef())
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
    return m_master ? m_master->lastError() : QString();
}

bool OneChapter::isTextOnlyInCloud()
{
    QMutexLocker lock(&m_valueLock);
    return PnChapter::yunId().toLongLong() > 0 && !PnChapter::textUpdatedAt().isValid();
}

int OneChapter::getCloudStatus()
{
    const auto book = getBook().toStrongRef();
    if (!book || book->getYunId() <= 0)
        return CloudStatus::NeedUpload;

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

OneChapter::Sealed OneChapter::seal(const QString &text)
{
    Sealed s;
    s.text = text.size() > MaxTextLength ? text.left(MaxTextLength) : text;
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
    if (historyFirst) {
        qint64 oldCount = 0;
        {
            QMutexLocker lock(&m_valueLock);
            oldCount = PnChapter::count().toLongLong();
        }
        // Keeps the text being replaced; a failure is logged there and does not stop the save.
        const QByteArray oldBlob = getTextBytes();
        saveHistory(oldBlob, oldCount, getMd5());
    }

    const Sealed sealed = seal(text);
    const qint64 newCount =
        count.isNull() ? WordCounter::count(sealed.text, getWordCountType()) : count.toLongLong();
    const QDateTime stamp = textTime.isValid() ? textTime : QDateTime::currentDateTime();

    // The row as it will be once saved; the object itself changes only after the commit,
    // so a failed save never leaves a new digest or count beside the old text.
    PnChapter row;
    snapshot(row);
    row.setMd5(sealed.md5);
    row.setCount(newCount);
    row.setTextUpdatedAt(stamp);

    try {
        const QString path = textPath();
        DBUtil::transaction(path, [&] {
            master().execSql(
                QStringLiteral("update PnText set chapId=?,text=?,count=?,md5=? where id = ?"),
                {row.id(), sealed.blob, newCount, sealed.md5, row.textId()});
            if (changedRows(path) != 1)
                throw QStringLiteral("the chapter's text row %1 is missing")
                    .arg(row.textId().toLongLong());
            master().pnChapterDao.update(&row, true);
            if (changedRows(path) != 1)
                throw QStringLiteral("the chapter row %1 is missing").arg(row.id().toLongLong());
        });
    } catch (const QString &error) {
        qCritical().noquote() << "OneChapter::setText(text):" << error;
        return false;
    }
    {
        QMutexLocker lock(&m_valueLock);
        PnChapter::setMd5(sealed.md5);
        PnChapter::setCount(newCount);
        PnChapter::setTextUpdatedAt(stamp);
    }
    recomputeVolumeStatus();
    return true;
}

bool OneChapter::saveHistory(const QString &text, const QVariant &count)
{
    Sealed sealed;
    qint64 n = 0;
    try {
        sealed = seal(text);
        n = count.isNull() ? WordCounter::count(sealed.text, getWordCountType())
                           : count.toLongLong();
    } catch (const QString &error) {
        qCritical().noquote() << "OneChapter::saveHistory(text...):" << error;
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
        qCritical().noquote() << "OneChapter::saveHistory(bytes...):" << error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- recycling

bool OneChapter::deleteThisChapter()
{
    try {
        DBUtil::transaction(textPath(), [&] {
            {
                QMutexLocker lock(&m_valueLock);
                PnChapter::setIsDelete(1);
            }
            setYunId(0);
            setYunMd5(QString());
            setYunUpdatedAt(QDateTime());
            setYunTextUpdatedAt(QDateTime());
            bool textOnlyInCloud = false;
            {
                QMutexLocker lock(&m_valueLock);
                textOnlyInCloud = !PnChapter::textUpdatedAt().isValid();
            }
            if (textOnlyInCloud)
                setCount(0);
            updateThis(true);

            QVariant id, subId, nextId;
            {
                QMutexLocker lock(&m_valueLock);
                id = PnChapter::id();
                subId = PnChapter::subId();
                nextId = PnChapter::nextId();
            }
            const QDateTime t = QDateTime::currentDateTime();
            master().execSql(QStringLiteral("update PnChapter set nextId=?,updatedAt=? where "
                                            "subId=? and nextId=? and isDelete=0"),
                             {nextId, t, subId, id});
            // The loaded predecessor follows the row, so its next full write keeps the new link.
            if (const auto volume = m_volume.toStrongRef()) {
                if (volume->getBook()) {
                    for (const auto &other : volume->loadedChapters()) {
                        if (other.data() == this)
                            continue;
                        QMutexLocker lock(&other->m_valueLock);
                        if (other->PnChapter::nextId().toLongLong() == id.toLongLong() &&
                            other->PnChapter::isDelete().toLongLong() == 0) {
                            other->PnChapter::setNextId(nextId);
                            other->PnChapter::setUpdatedAt(t);
                        }
                    }
                }
            }
        });
    } catch (const QString &error) {
        qCritical().noquote() << "OneChapter::deleteThisChapter:" << error;
        return false;
    }
    return true;
}

bool OneChapter::deleteThisChapterCompletely()
{
    QVariant id, subId, nextId;
    {
        QMutexLocker lock(&m_valueLock);
        id = PnChapter::id();
        subId = PnChapter::subId();
        nextId = PnChapter::nextId();
    }
    try {
        DBUtil::transaction(textPath(), [&] {
            master().execSql(QStringLiteral("delete from PnText where chapId=?"), {id});
            master().execSql(QStringLiteral("update PnChapter set nextId=? where subId=? and "
                                            "nextId=? and isDelete=0"),
                             {nextId, subId, id});
            master().pnChapterDao.deleteById(id);
        });
    } catch (const QString &error) {
        qCritical().noquote() << "OneChapter::deleteThisChapterCompletely:" << error;
        return false;
    }
    return true;
}

bool OneChapter::recoverDeletedThisChapter(const QVariant &volumeId)
{
    try {
        DBUtil::transaction(textPath(), [&] {
            if (const auto volume = m_volume.toStrongRef()) {
                volume->PnSub::setIsDelete(0);
                volume->updateThis(true);
            }
            {
                QMutexLocker lock(&m_valueLock);
                PnChapter::setIsDelete(0);
                if (volumeId.isValid() && !volumeId.isNull())
                    PnChapter::setSubId(volumeId);
                PnChapter::setNextId(-1);
            }
            updateThis(false);
        });
    } catch (const QString &error) {
        qCritical().noquote() << "OneChapter::recoverDeletedThisChapter:" << error;
        return false;
    }
    return true;
}

bool OneChapter::setSubsection(const QSharedPointer<OneSubsection> &volume)
{
    const auto current = m_volume.toStrongRef();
    if (!volume || !current || volume->getBook() != current->getBook())
        return false;
    m_volume = volume;
    if (PnChapter::subId().toLongLong() != volume->PnSub::id().toLongLong())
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

#define PN_SET_INT(getter, setter, value, touch)                                                   \
    {                                                                                              \
        QMutexLocker lock(&m_valueLock);                                                           \
        if (PnChapter::getter().toLongLong() == (value).toLongLong())                              \
            return;                                                                                \
        PnChapter::setter(value);                                                                  \
    }                                                                                              \
    updateThis(touch);

void OneChapter::setCount(const QVariant &count)
{
    PN_SET_INT(count, setCount, count, false)
}

void OneChapter::setNextId(const QVariant &nextId)
{
    PN_SET_INT(nextId, setNextId, nextId, false)
}

void OneChapter::setSelection(const QVariant &selection)
{
    PN_SET_INT(selection, setSelection, selection, false)
}

void OneChapter::setSubId(const QVariant &subId)
{
    setSubId(subId, true);
}

void OneChapter::setSubId(const QVariant &subId, bool touch)
{
    PN_SET_INT(subId, setSubId, subId, touch)
}

void OneChapter::setYunId(const QVariant &yunId)
{
    PN_SET_INT(yunId, setYunId, yunId, false)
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
        PnChapter::setName(legal);
    }
    updateThis(touch);
}

#define PN_SET_VALUE(getter, setter, value, equal)                                                 \
    {                                                                                              \
        QMutexLocker lock(&m_valueLock);                                                           \
        if (equal(PnChapter::getter(), value))                                                     \
            return;                                                                                \
        PnChapter::setter(value);                                                                  \
    }                                                                                              \
    updateThis(false);

namespace {
bool sameText(const QString &a, const QString &b)
{
    return a == b;
}
} // namespace

void OneChapter::setMd5(const QString &md5)
{
    PN_SET_VALUE(md5, setMd5, md5, sameText)
}

void OneChapter::setYunMd5(const QString &yunMd5)
{
    PN_SET_VALUE(yunMd5, setYunMd5, yunMd5, sameText)
}

void OneChapter::setTextUpdatedAt(const QDateTime &time)
{
    PN_SET_VALUE(textUpdatedAt, setTextUpdatedAt, time, sameMs)
}

void OneChapter::setYunUpdatedAt(const QDateTime &time)
{
    PN_SET_VALUE(yunUpdatedAt, setYunUpdatedAt, time, sameMs)
}

void OneChapter::setYunTextUpdatedAt(const QDateTime &time)
{
    PN_SET_VALUE(yunTextUpdatedAt, setYunTextUpdatedAt, time, sameMs)
}

#undef PN_SET_VALUE
