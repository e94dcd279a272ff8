#include "book/onebook.h"

#include "book/booklisting.h"
#include "book/booklogging.h"
#include "book/bookmanager.h"
#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/linkedorder.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/rowcolumns.h"
#include "book/rowmemento.h"
#include "core/constants.h"
#include "core/encryptutil.h"
#include "db/dbutil.h"
#include "db/pnbookmsg.h"
#include "db/quickinput.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPixmap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

const QString kNewChapterName = QStringLiteral("新建章节");
// The book message that holds the book's key for the cloud.
const QString kCloudKey = QStringLiteral("cloudBookKey");

// Units of the decimal positions when a number is written in Chinese numerals.
const char16_t *const kUnits[] = {u"",   u"十", u"百", u"千", u"万", u"十", u"百",
                                  u"千", u"亿", u"十", u"百", u"千", u"万", u"十",
                                  u"百", u"千", u"亿", u"十", u"百", u"千"};

qint64 unitValue(QChar c)
{
    switch (c.unicode()) {
    case u'十':
        return 10;
    case u'百':
    case u'佰':
        return 100;
    case u'千':
    case u'仟':
        return 1000;
    case u'万':
        return 10000;
    case u'亿':
        return 100000000;
    default:
        return 0;
    }
}

} // namespace

OneBook::OneBook(const QString &path, QObject *parent)
    : QObject(parent)
    , m_file(path)
    , m_master(path)
{}

OneBook::~OneBook()
{
    close();
    qCDebug(lcBook) << "OneBook Release";
}

OneBook::ShelfCard OneBook::shelfCard() const
{
    QMutexLocker lock(&m_lock);
    const auto cached = [this](const char *name, const QVariant &fallback) {
        return m_msgCache.value(QLatin1String(name), fallback);
    };
    ShelfCard card;
    card.name = cached("bookName", QString()).toString();
    card.progress = cached("progress", QStringLiteral("暂无")).toString();
    card.wordCount = cached("wordCount", qint64(0)).toLongLong();
    card.yunId = cached("yunId", qint64(0)).toLongLong();
    card.yunDeleted = cached("yunDeleted", false).toBool();
    card.cloudStatus = m_syncState.cloudStatus();
    card.unreadable = m_unreadable;
    return card;
}

void OneBook::readShelfCard()
{
    getWordCount(true);
    getCloudStatus(true);
    getBookName();
    getBookGroup();
    getProgress();
    getYunId();
    isYunDeleted();
    getBookImageData();
    getUpdatedAt();
    getCreatedTime();
}

void OneBook::adoptListing(const BookListing &listing)
{
    QMutexLocker lock(&m_lock);
    m_msgCache = listing.messages;
    m_msgCache.insert(QStringLiteral("wordCount"), listing.wordCount);
    m_msgsComplete = true;
    m_syncState.setCloudStatus(listing.cloudStatus);
}

void OneBook::setUnreadable(const QString &reason)
{
    QMutexLocker lock(&m_lock);
    m_unreadable = reason;
    // Every read answers its default from now on: nothing asks the file again.
    m_msgCache.clear();
    m_msgCache.insert(QStringLiteral("wordCount"), qint64(0));
    m_msgsComplete = true;
    m_syncState.setCloudStatus(CloudStatus::Error);
}

QString OneBook::unreadableReason() const
{
    QMutexLocker lock(&m_lock);
    return m_unreadable;
}

bool OneBook::ensurePrepared(QString *error)
{
    if (m_prepared)
        return true;
    QMutexLocker lock(&m_prepareLock);
    if (m_prepared)
        return true;
    QString reason;
    if (!BookManager::prepareBook(*this, &reason)) {
        m_master.setLastError(reason);
        if (error)
            *error = reason;
        return false;
    }
    m_prepared = true;
    return true;
}

void OneBook::close()
{
    DBUtil::removeDatabase(m_master.path);
    qCDebug(lcBook).noquote() << "OneBook::close: " + m_file.fileName();
}

bool OneBook::deleteThisBook()
{
    close();
    QFile file(m_file.fileName());
    return file.rename(m_file.fileName() + QStringLiteral(".del"));
}

void OneBook::deleteOverTimeRecycle()
{
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::deleteOverTimeRecycle:" << m_master.lastError();
        return;
    }
    // Rows whose cloud deletion is not confirmed stay, hidden and without their texts, until
    // the cloud answers: the next pull sends the deletion again (CloudDeletions).
    const QString expired =
        QStringLiteral("isDelete = 1 and datetime(updatedAt) < %1").arg(RECYCLE_EXPIRY);
    try {
        DBUtil::transaction(m_master.path, [&] {
            m_master.execSql(
                QStringLiteral("delete from PnText where chapId in (select id from PnChapter "
                               "where %1)")
                    .arg(expired));
            m_master.execSql(QStringLiteral("update PnChapter set isDelete = %1, nextId = -1 "
                                            "where %2 and yunId > 0")
                                 .arg(CloudDeletions::Purged)
                                 .arg(expired));
            m_master.execSql(QStringLiteral("delete from PnChapter where %1").arg(expired));
        });
    } catch (const QString &error) {
        qCCritical(lcBook).noquote() << "OneBook::deleteOverTimeRecycle:" << error;
    }
    try {
        DBUtil::transaction(m_master.path, [&] {
            const QString empty =
                QStringLiteral(
                    "PnSub.isDelete = 1 and PnSub.subType = 0 and (select count(1) from PnChapter "
                    "where PnChapter.subId = PnSub.id and PnChapter.isDelete <> %1) == 0")
                    .arg(CloudDeletions::Purged);
            m_master.execSql(QStringLiteral("update PnSub set isDelete = %1 where %2 and yunId > 0")
                                 .arg(CloudDeletions::Purged)
                                 .arg(empty));
            m_master.execSql(
                QStringLiteral("delete from PnSub where %1 and (select count(1) from PnChapter "
                               "where PnChapter.subId = PnSub.id) == 0")
                    .arg(empty));
        });
    } catch (const QString &error) {
        qCCritical(lcBook).noquote() << "OneBook::deleteOverTimeRecycle:" << error;
    }
}

bool OneBook::isReadOnly() const
{
    return !readOnlyReason().isEmpty();
}

QString OneBook::readOnlyReason() const
{
    return DBUtil::readOnlyReason(m_master.path);
}

QFile &OneBook::getFile()
{
    return m_file;
}

BookSyncState &OneBook::getSyncState()
{
    return m_syncState;
}

// ---------------------------------------------------------------- book messages

bool OneBook::readBookMsg(const QString &name, QVariant *value)
{
    try {
        QSqlQuery query =
            m_master.pnBookMsgDao.execSql(QStringLiteral("select value from %1 where name = ?")
                                              .arg(m_master.pnBookMsgDao.tableName),
                                          {name});
        if (query.next() && !query.value(0).isNull())
            *value = query.value(0);
        return true;
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "OneBook::getBookMsg:" << name << error;
        return false;
    }
}

QVariant OneBook::getBookMsg(const QString &name, const QVariant &defaultValue)
{
    QMutexLocker lock(&m_lock);
    const auto cached = m_msgCache.constFind(name);
    if (cached != m_msgCache.constEnd())
        return cached.value();
    if (m_msgsComplete)
        return defaultValue; // the listing read every message: the file has none of that name
    QVariant value;
    // A busy or damaged file: answer the default now, but ask the file again next time,
    // so that a passing failure never sticks as the book's value.
    const bool read = readBookMsg(name, &value);
    qCDebug(lcBook) << "OneBook::getBookMsg:" << name << value;
    if (!value.isValid())
        value = defaultValue;
    if (read)
        m_msgCache.insert(name, value);
    return value;
}

bool OneBook::setBookMsg(const QString &name, const QVariant &value)
{
    // A listed book is checked first: an unreadable file is never written, and one a newer
    // program wrote refuses the write with the reason.
    if (!ensurePrepared())
        return false;
    try {
        PnBookMsg row;
        row.setName(name);
        row.setValue(value);
        m_master.pnBookMsgDao.save(&row);
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::setBookMsg:" << error;
        return false;
    }
    QMutexLocker lock(&m_lock);
    m_msgCache.insert(name, value);
    return true;
}

QString OneBook::getBookName()
{
    return getBookMsg(QStringLiteral("bookName"), QString()).toString();
}

bool OneBook::setBookName(const QString &name, bool touch)
{
    if (!setBookMsg(QStringLiteral("bookName"), BookManager::toLegalFileName(name)))
        return false;
    if (touch)
        setUpdatedAt(QDateTime());
    return true;
}

QString OneBook::getBookGroup()
{
    return getBookMsg(QStringLiteral("bookGroup"), QString()).toString();
}

bool OneBook::setBookGroup(const QString &group, bool touch)
{
    if (!setBookMsg(QStringLiteral("bookGroup"), group))
        return false;
    if (touch)
        setUpdatedAt(QDateTime());
    return true;
}

QString OneBook::getIntroduction()
{
    return getBookMsg(QStringLiteral("introduction"), QString()).toString();
}

bool OneBook::setIntroduction(const QString &introduction, bool touch)
{
    if (!setBookMsg(QStringLiteral("introduction"), introduction))
        return false;
    if (touch)
        setUpdatedAt(QDateTime());
    return true;
}

QString OneBook::getImageMd5()
{
    return getBookMsg(QStringLiteral("imageMd5"), QString()).toString();
}

bool OneBook::setImageMd5(const QString &md5)
{
    return setBookMsg(QStringLiteral("imageMd5"), md5);
}

QString OneBook::getImageYunMd5()
{
    return getBookMsg(QStringLiteral("imageYunMd5"), QString()).toString();
}

bool OneBook::setImageYunMd5(const QString &md5)
{
    return setBookMsg(QStringLiteral("imageYunMd5"), md5);
}

qint64 OneBook::getUserId()
{
    return getBookMsg(QStringLiteral("userId"), qint64(0)).toLongLong();
}

bool OneBook::setUserId(qint64 userId)
{
    return setBookMsg(QStringLiteral("userId"), userId);
}

QDateTime OneBook::getCreatedTime()
{
    return getBookMsg(QStringLiteral("createdTime"), QDateTime()).toDateTime();
}

bool OneBook::setCreatedTime(const QDateTime &time)
{
    return setBookMsg(QStringLiteral("createdTime"), time);
}

QDateTime OneBook::getUpdatedAt()
{
    return getBookMsg(QStringLiteral("updatedAt"), QDateTime()).toDateTime();
}

bool OneBook::setUpdatedAt(const QDateTime &time)
{
    return setBookMsg(QStringLiteral("updatedAt"),
                      time.isValid() ? time : QDateTime::currentDateTime());
}

qint64 OneBook::getYunId()
{
    return getBookMsg(QStringLiteral("yunId"), qint64(0)).toLongLong();
}

bool OneBook::setYunId(qint64 yunId)
{
    if (yunId > 0)
        setBookMsg(QStringLiteral("yunDeleted"), false);
    return setBookMsg(QStringLiteral("yunId"), yunId);
}

QDateTime OneBook::getYunUpdatedAt()
{
    return getBookMsg(QStringLiteral("yunUpdatedAt"), QDateTime()).toDateTime();
}

bool OneBook::setYunUpdatedAt(const QDateTime &time)
{
    return setBookMsg(QStringLiteral("yunUpdatedAt"), time);
}

QString OneBook::cloudKey(bool make)
{
    QString key = getBookMsg(kCloudKey).toString();
    if (!key.isEmpty() || !make)
        return key;
    // Only a file that says it has none gets one: a key that could not be read stays.
    QVariant stored;
    {
        QMutexLocker lock(&m_lock);
        if (!readBookMsg(kCloudKey, &stored))
            return QString();
    }
    key = stored.toString();
    if (!key.isEmpty())
        return key;
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          int(bytes.size() / sizeof(quint32)));
    key = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return setBookMsg(kCloudKey, key) ? key : QString();
}

bool OneBook::isYunDeleted()
{
    return getBookMsg(QStringLiteral("yunDeleted"), false).toBool();
}

bool OneBook::setYunDeleted(bool deleted)
{
    if (deleted) {
        try {
            clearCloudLink();
        } catch (const QString &error) {
            // The cloud link is still in place; leaving the flag unwritten keeps the two in step.
            m_master.setLastError(error);
            qCCritical(lcBook).noquote() << "OneBook::setYunDeleted:" << error;
            return false;
        }
    }
    return setBookMsg(QStringLiteral("yunDeleted"), deleted);
}

QString OneBook::getProgress()
{
    return getBookMsg(QStringLiteral("progress"), QStringLiteral("暂无")).toString();
}

bool OneBook::setProgress(const QString &progress)
{
    return setBookMsg(QStringLiteral("progress"), progress);
}

QString OneBook::getChapNamePrefix()
{
    return getBookMsg(QStringLiteral("chapNamePrefix"), QStringLiteral("第%n章")).toString();
}

bool OneBook::setChapNamePrefix(const QString &prefix)
{
    return setBookMsg(QStringLiteral("chapNamePrefix"), prefix);
}

QString OneBook::getSubNamePrefix()
{
    return getBookMsg(QStringLiteral("subNamePrefix"), QStringLiteral("第%n卷")).toString();
}

bool OneBook::setSubNamePrefix(const QString &prefix)
{
    return setBookMsg(QStringLiteral("subNamePrefix"), prefix);
}

int OneBook::getSelectType()
{
    return getBookMsg(QStringLiteral("selectType"), 0).toInt();
}

bool OneBook::setSelectType(int type)
{
    return setBookMsg(QStringLiteral("selectType"), type);
}

qint64 OneBook::getSelectSub()
{
    return getBookMsg(QStringLiteral("selectSub"), qint64(0)).toLongLong();
}

bool OneBook::setSelectSub(qint64 id)
{
    return setBookMsg(QStringLiteral("selectSub"), id);
}

qint64 OneBook::getSelectChap()
{
    return getBookMsg(QStringLiteral("selectChap"), qint64(0)).toLongLong();
}

bool OneBook::setSelectChap(qint64 id)
{
    return setBookMsg(QStringLiteral("selectChap"), id);
}

qint64 OneBook::getSelectOutline()
{
    return getBookMsg(QStringLiteral("selectOutline"), qint64(0)).toLongLong();
}

bool OneBook::setSelectOutline(qint64 id)
{
    return setBookMsg(QStringLiteral("selectOutline"), id);
}

int OneBook::getWordCountType()
{
    return getBookMsg(QStringLiteral("wordCountType"), 0).toInt();
}

bool OneBook::setWordCountType(int type)
{
    return setBookMsg(QStringLiteral("wordCountType"), type);
}

int OneBook::getAutoDivider()
{
    return getBookMsg(QStringLiteral("autoDivider"), 0).toInt();
}

bool OneBook::setAutoDivider(int limit)
{
    return setBookMsg(QStringLiteral("autoDivider"), limit);
}

float OneBook::getFeePrice()
{
    return getBookMsg(QStringLiteral("feePrice"), 0.0f).toFloat();
}

bool OneBook::setFeePrice(float price)
{
    return setBookMsg(QStringLiteral("feePrice"), price);
}

// ---------------------------------------------------------------- cover

QIcon OneBook::getBookImage()
{
    {
        QMutexLocker lock(&m_lock);
        if (m_newCoverSet) {
            m_syncState.setImage(QIcon(QPixmap::fromImage(m_newCover)), false);
            m_newCover = QImage();
            m_newCoverSet = false;
        }
        const QIcon cached = m_syncState.snapshot().image;
        if (!cached.isNull())
            return cached;
    }
    const QByteArray bytes = getBookImageData();
    QImage decoded;
    if (!bytes.isEmpty())
        decoded = QImage::fromData(bytes);
    QMutexLocker lock(&m_lock);
    const QIcon cached = m_syncState.snapshot().image;
    if (!cached.isNull())
        return cached;
    // No cover of its own, or bytes that are no picture: the default cover.
    const QIcon icon =
        decoded.isNull() ? QIcon(DEFAULT_BOOK_IMAGE) : QIcon(QPixmap::fromImage(decoded));
    m_syncState.setImage(icon, decoded.isNull());
    return icon;
}

QByteArray OneBook::getBookImageData()
{
    return getBookMsg(QStringLiteral("bookImage"), QByteArray()).toByteArray();
}

bool OneBook::isDefaultImage()
{
    getBookImage();
    return m_syncState.snapshot().isDefaultImage;
}

QByteArray OneBook::pixmapToJpeg(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "jpg", 80);
    return bytes;
}

bool OneBook::setBookImage(const QPixmap &picture, bool touch)
{
    return setBookImage(picture.toImage(), touch);
}

bool OneBook::setBookImage(const QImage &picture, bool touch)
{
    if (picture.isNull())
        return false;
    // Images, unlike pixmaps, may be made on the pool threads that also set covers.
    const QImage scaled = picture.scaled(120, 160, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QByteArray bytes = pixmapToJpeg(scaled);
    if (bytes.isEmpty())
        return false;
    // The picture and its digest change together: a digest left behind would make the
    // sync believe the cloud already has this cover. The checks of a listed book run
    // before the write lock is taken.
    if (!ensurePrepared())
        return false;
    try {
        DBUtil::transaction(m_master.path, [&] {
            if (!setBookMsg(QStringLiteral("bookImage"), bytes) ||
                !setImageMd5(EncryptUtil::md5(bytes)))
                throw m_master.lastError();
        });
    } catch (const QString &error) {
        {
            QMutexLocker lock(&m_lock);
            m_msgCache.remove(QStringLiteral("bookImage"));
            m_msgCache.remove(QStringLiteral("imageMd5"));
        }
        qCCritical(lcBook).noquote() << "OneBook::setBookImage:" << error;
        return false;
    }
    {
        QMutexLocker lock(&m_lock);
        m_newCover = scaled;
        m_newCoverSet = true;
        m_syncState.setDefaultImage(false);
    }
    if (touch)
        setUpdatedAt(QDateTime());
    return true;
}

// ---------------------------------------------------------------- quick input

QList<QSharedPointer<QuickInput>> OneBook::getAllQuickInput()
{
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::getAllQuickInput:" << m_master.lastError();
        return {};
    }
    try {
        return m_master.quickInputDao.query().list();
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::getAllQuickInput:" << error;
        return {};
    }
}

bool OneBook::insertQuickInput(QuickInput *row)
{
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::insertQuickInput:" << m_master.lastError();
        return false;
    }
    try {
        m_master.quickInputDao.insert(row);
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::insertQuickInput:" << error;
        return false;
    }
    return true;
}

bool OneBook::updateQuickInput(QuickInput *row)
{
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::updateQuickInput:" << m_master.lastError();
        return false;
    }
    try {
        m_master.quickInputDao.update(row, false);
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::updateQuickInput:" << error;
        return false;
    }
    return true;
}

bool OneBook::deleteQuickInput(QuickInput *row)
{
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::deleteQuickInput:" << m_master.lastError();
        return false;
    }
    try {
        m_master.quickInputDao.deleteById(row->id());
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::deleteQuickInput:" << error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- volumes

QList<QSharedPointer<OneSubsection>> OneBook::subsectionsCopy() const
{
    QMutexLocker lock(&m_lock);
    return m_subs;
}

QSharedPointer<OneSubsection> OneBook::makeSubsection(const PnSub &row)
{
    return QSharedPointer<OneSubsection>(new OneSubsection(&m_master, row, sharedFromThis()));
}

QList<QSharedPointer<OneSubsection>> &OneBook::loadSubsections()
{
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::loadSubsections:" << m_master.lastError();
        return m_subs;
    }
    QList<QSharedPointer<PnSub>> rows;
    try {
        rows = m_master.pnSubDao.query()
                   .where(QStringLiteral("subType"), QStringLiteral("!="), SubType::Outline)
                   .where(QStringLiteral("isDelete"), 0)
                   .list();
    } catch (const QString &error) {
        // Nothing is cached and nothing relinked: the next access reads again.
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::loadSubsections:" << error;
        return m_subs;
    }
    LinkedOrder::sort(rows);

    QHash<qint64, QSharedPointer<OneSubsection>> known;
    for (const auto &volume : subsectionsCopy())
        known.insert(volume->PnSub::id().toLongLong(), volume);
    QList<QSharedPointer<OneSubsection>> fresh;
    fresh.reserve(rows.size());
    for (const auto &row : std::as_const(rows)) {
        QSharedPointer<OneSubsection> volume = known.value(row->id().toLongLong());
        if (volume)
            copyRowColumns(PnSub::staticMetaObject, *row, *volume);
        else
            volume = makeSubsection(*row);
        fresh.append(volume);
    }
    {
        QMutexLocker lock(&m_lock);
        m_subs = fresh;
        m_subsLoaded = true;
    }
    relinkAll(fresh);
    return m_subs;
}

void OneBook::relinkAll(const QList<QSharedPointer<OneSubsection>> &volumes)
{
    QList<QPair<QSharedPointer<OneSubsection>, qint64>> changes;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const qint64 next =
            i + 1 < volumes.size() ? volumes.at(i + 1)->PnSub::id().toLongLong() : -1;
        if (volumes.at(i)->PnSub::subNext().toLongLong() != next)
            changes.append({volumes.at(i), next});
    }
    // Every chapter list is read first; the links their orders need go into the same
    // transaction as the volumes' own.
    QList<QSharedPointer<OneSubsection>> lists = volumes;
    if (const auto outline = getOutline())
        lists << outline;
    OneSubsection::LinkChanges chapterChanges;
    QList<QSharedPointer<OneSubsection>> relinked;
    for (const auto &list : std::as_const(lists)) {
        bool load = false;
        {
            QMutexLocker lock(&list->m_listLock);
            load = list->m_chapters.isEmpty() && !list->m_chaptersLoaded;
        }
        bool linksAgree = false;
        if (load)
            list->loadChapters(false, &linksAgree);
        if (linksAgree)
            continue; // read just now in the order its links give
        const qsizetype before = chapterChanges.size();
        OneSubsection::collectLinkChanges(list->loadedChapters(), chapterChanges);
        if (chapterChanges.size() != before)
            relinked << list;
    }
    if (changes.isEmpty() && chapterChanges.isEmpty())
        return;
    // A repair is one transaction; the book's state is computed once at its end.
    RowMemento memento;
    for (const auto &change : std::as_const(changes))
        memento.keep(change.first);
    try {
        DBUtil::transaction(m_master.path, [&] {
            for (const auto &change : std::as_const(changes)) {
                const auto &volume = change.first;
                qCDebug(lcBook) << "OneSubsection::setSubNext" << volume->PnSub::name()
                                << volume->PnSub::subNext() << change.second;
                volume->PnSub::setSubNext(change.second);
                PnSub row;
                copyRowColumns(PnSub::staticMetaObject, *volume, row);
                m_master.pnSubDao.update(&row, true);
            }
            OneSubsection::writeLinks(m_master.path, chapterChanges);
        });
        OneSubsection::applyLinks(chapterChanges);
    } catch (const QString &error) {
        memento.restore();
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::resetNextIds:" << error;
    }
    for (const auto &list : std::as_const(relinked))
        list->invalidateCloudStatus();
    if (!changes.isEmpty())
        getCloudStatus(true);
}

QList<QSharedPointer<OneSubsection>> &OneBook::getSubsections(bool sort)
{
    bool load = false;
    {
        QMutexLocker lock(&m_lock);
        load = m_subs.isEmpty() && !m_subsLoaded;
        if (!load && sort)
            LinkedOrder::sort(m_subs);
    }
    if (load)
        return loadSubsections();
    return m_subs;
}

QSharedPointer<OneSubsection> OneBook::getOutline()
{
    {
        QMutexLocker lock(&m_lock);
        if (m_outline)
            return m_outline;
    }
    if (!ensurePrepared()) {
        qCCritical(lcBook).noquote() << "OneBook::getOutline:" << m_master.lastError();
        return QSharedPointer<OneSubsection>();
    }
    // A file without an outline row has no outline: callers get null.
    QSharedPointer<PnSub> row;
    try {
        row = m_master.pnSubDao.query().where(QStringLiteral("subType"), SubType::Outline).one();
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::getOutline:" << error;
        return QSharedPointer<OneSubsection>(); // not remembered: the next call reads again
    }
    if (!row)
        return QSharedPointer<OneSubsection>();
    const QSharedPointer<OneSubsection> outline = makeSubsection(*row);
    QMutexLocker lock(&m_lock);
    if (!m_outline)
        m_outline = outline;
    return m_outline;
}

QSharedPointer<OneSubsection> OneBook::getRelateSubsection()
{
    getSubsections(false);
    const auto volumes = subsectionsCopy();
    for (const auto &volume : volumes) {
        if (volume->PnSub::subType().toInt() == SubType::Relate)
            return volume;
    }
    // Null when the book has no live volume at all.
    return volumes.isEmpty() ? QSharedPointer<OneSubsection>() : volumes.first();
}

QSharedPointer<OneSubsection> OneBook::getSubsectionById(qint64 id)
{
    const auto outline = getOutline();
    if (outline && outline->PnSub::id().toLongLong() == id)
        return outline;
    getSubsections(false);
    for (const auto &volume : subsectionsCopy()) {
        if (volume->PnSub::id().toLongLong() == id)
            return volume;
    }
    return QSharedPointer<OneSubsection>();
}

QSharedPointer<OneChapter> OneBook::getChapterById(qint64 id)
{
    getSubsections(false);
    for (const auto &volume : subsectionsCopy()) {
        if (auto chapter = volume->getChapterById(id))
            return chapter;
    }
    if (const auto outline = getOutline())
        return outline->getChapterById(id);
    return QSharedPointer<OneChapter>();
}

QSharedPointer<OneChapter> OneBook::getSelectedChapter()
{
    switch (getSelectType()) {
    case SelectType::Chapter: {
        const qint64 subId = getSelectSub();
        getSubsections(false);
        for (const auto &volume : subsectionsCopy()) {
            if (volume->PnSub::id().toLongLong() == subId)
                return volume->getChapterById(getSelectChap());
        }
        return QSharedPointer<OneChapter>();
    }
    case SelectType::Outline:
        if (const auto outline = getOutline())
            return outline->getChapterById(getSelectOutline());
        return QSharedPointer<OneChapter>();
    default:
        return QSharedPointer<OneChapter>();
    }
}

OneBook::SelectedPosition OneBook::getSelectedPosition()
{
    const SelectedPosition nothing{false, -1, -1};
    if (getSelectType() != SelectType::Chapter)
        return nothing;
    const qint64 subId = getSelectSub();
    const qint64 chapId = getSelectChap();
    getSubsections(false);
    const auto volumes = subsectionsCopy();
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        if (volumes.at(i)->PnSub::id().toLongLong() != subId)
            continue;
        volumes.at(i)->getChapters(false);
        const auto chapters = volumes.at(i)->loadedChapters();
        for (qsizetype j = 0; j < chapters.size(); ++j) {
            if (chapters.at(j)->id().toLongLong() == chapId)
                return SelectedPosition{true, i, j};
        }
        return SelectedPosition{true, i, 0};
    }
    return nothing;
}

QList<QSharedPointer<OneSubsection>> OneBook::getHasDeletedChaptersSubs()
{
    QList<QSharedPointer<OneSubsection>> result;
    try {
        QSqlQuery query = m_master.pnChapterDao.execSql(
            QStringLiteral("select distinct subId from PnChapter where isDelete = 1"));
        QList<qint64> ids;
        while (query.next())
            ids.append(query.value(0).toLongLong());
        AbstractDao::throwIfFailed(query);
        const auto outline = getOutline();
        getSubsections(false);
        {
            // Without the live list a deleted chapter's volume would be read
            // again as a second object, which a restore would leave unlisted.
            QMutexLocker lock(&m_lock);
            if (!m_subsLoaded && m_subs.isEmpty())
                throw m_master.lastError();
        }
        const auto volumes = subsectionsCopy();
        for (const qint64 id : std::as_const(ids)) {
            if (outline && outline->PnSub::id().toLongLong() == id) {
                result.prepend(outline);
                continue;
            }
            QSharedPointer<OneSubsection> live;
            for (const auto &volume : volumes) {
                if (volume->PnSub::id().toLongLong() == id) {
                    live = volume;
                    break;
                }
            }
            if (live) {
                result.append(live);
                continue;
            }
            QSqlQuery row =
                m_master.pnSubDao.execSql(QStringLiteral("select * from PnSub where id = ?"), {id});
            if (row.next())
                result.append(makeSubsection(*m_master.pnSubDao.fromRecord(row.record())));
            else
                AbstractDao::throwIfFailed(row);
        }
    } catch (const QString &error) {
        // The recycle bin checks the error: a failed read is never an empty bin.
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::getHasDeletedChaptersSubs:" << error;
        result.clear();
    }
    return result;
}

QSharedPointer<OneSubsection> OneBook::insertSubsectionToNext(qint64 row, const QString &name,
                                                              qint64 yunId,
                                                              const QDateTime &yunUpdatedAt)
{
    getSubsections(false);
    {
        QMutexLocker lock(&m_lock);
        if (!m_subsLoaded) {
            // Without the list the new volume's place is unknown: it would go first.
            qCCritical(lcBook).noquote()
                << "OneBook::insertSubsectionToNext:" << m_master.lastError();
            return QSharedPointer<OneSubsection>();
        }
    }
    const auto volumes = subsectionsCopy();
    // A position past the end appends; nothing is ever read past the list.
    qint64 at = qMin<qint64>(row, volumes.size() - 1);
    if (at < 0)
        at = -1;
    RowMemento memento;
    if (at >= 0)
        memento.keep(volumes.at(at));
    QSharedPointer<OneSubsection> volume;
    try {
        volume = DBUtil::transaction(m_master.path, [&]() -> QSharedPointer<OneSubsection> {
            const QDateTime now = QDateTime::currentDateTime();
            PnSub created;
            created.setName(name);
            created.setSubType(SubType::Normal);
            created.setSubNext(-1);
            created.setYunId(yunId);
            created.setYunUpdatedAt(yunUpdatedAt);
            created.setUpdatedAt(yunUpdatedAt.isValid() ? yunUpdatedAt : now);
            created.setCreatedAt(now);
            created.setIsDelete(0);
            if (at < 0) {
                if (!volumes.isEmpty())
                    created.setSubNext(volumes.first()->PnSub::id());
                m_master.pnSubDao.insert(&created);
            } else {
                created.setSubNext(volumes.at(at)->PnSub::subNext());
                m_master.pnSubDao.insert(&created);
                volumes.at(at)->setSubNext(created.id());
            }
            return makeSubsection(created);
        });
    } catch (const QString &error) {
        memento.restore();
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::insertSubsectionToNext:" << error;
        return QSharedPointer<OneSubsection>();
    }
    {
        // A volume just written holds no chapter: its list is known without a read, so a
        // chapter a pull moves into it does not stand for the whole list.
        QMutexLocker listLock(&volume->m_listLock);
        volume->m_chaptersLoaded = true;
    }
    // The list shows the volume only once the file holds it.
    QMutexLocker lock(&m_lock);
    const qsizetype index = at < 0 ? 0 : m_subs.indexOf(volumes.at(at)) + 1;
    m_subs.insert(qBound<qsizetype>(0, index, m_subs.size()), volume);
    return volume;
}

bool OneBook::moveSubsection(qint64 from, qint64 to)
{
    getSubsections(false);
    const auto volumes = subsectionsCopy();
    const qint64 n = volumes.size();
    if (from < 0 || from >= n)
        return false;
    to = qBound<qint64>(0, to, n);
    if (to == from || to == from + 1)
        return true;
    const auto moved = volumes.at(from);
    RowMemento memento;
    for (const auto &volume : volumes)
        memento.keep(volume);
    try {
        DBUtil::transaction(m_master.path, [&] {
            if (from > 0)
                volumes.at(from - 1)->setSubNext(moved->PnSub::subNext());
            if (to < n) {
                if (to > 0)
                    volumes.at(to - 1)->setSubNext(moved->PnSub::id());
                moved->setSubNext(volumes.at(to)->PnSub::id());
            } else {
                volumes.at(n - 1)->setSubNext(moved->PnSub::id());
                moved->setSubNext(-1);
            }
            moved->updateThis(true);
            if (moved->yunId().toLongLong() > 0)
                markPlacedHere(PlaceMarks::Volume, moved->PnSub::id().toLongLong(),
                               moved->updatedAt());
        });
    } catch (const QString &error) {
        memento.restore();
        getCloudStatus(true);
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::moveSubsection:" << error;
        return false;
    }
    QMutexLocker lock(&m_lock);
    const qsizetype current = m_subs.indexOf(moved);
    if (current >= 0)
        m_subs.move(current, from < to ? to - 1 : to);
    return true;
}

void OneBook::resetNextIds()
{
    relinkAll(subsectionsCopy());
}

// ---------------------------------------------------------------- names

qint64 OneBook::numberInName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("[0-9") + NUMBER_CHARACTERS +
                                            QStringLiteral("]+"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? chineseNumberToInt(match.captured(0)) : 0;
}

QString OneBook::nameWithNumber(const QString &pattern, qint64 number) const
{
    QString name = pattern;
    name.replace(QStringLiteral("%n"), QString::number(number));
    name.replace(QStringLiteral("%N"), toChineseNumber(number));
    return name;
}

QString OneBook::getNewSubsectionName()
{
    getSubsections(false);
    qint64 largest = 0;
    for (const auto &volume : subsectionsCopy())
        largest = qMax(largest, numberInName(volume->PnSub::name()));
    return nameWithNumber(getSubNamePrefix(), largest + 1);
}

QString OneBook::getNewChapterName(OneSubsection *volume)
{
    if (!volume)
        return kNewChapterName;
    volume->getChapters(false);
    qint64 largest = 0;
    for (const auto &chapter : volume->loadedChapters())
        largest = qMax(largest, numberInName(chapter->name()));
    return nameWithNumber(getChapNamePrefix(), largest + 1);
}

QString OneBook::getNewChapterName(qint64 volumeIndex)
{
    getSubsections(false);
    const auto volumes = subsectionsCopy();
    if (volumeIndex > 0 && volumeIndex < volumes.size())
        return getNewChapterName(volumes.at(volumeIndex).data());
    return kNewChapterName;
}

QString OneBook::getSubsectionName(qint64 number)
{
    return nameWithNumber(getSubNamePrefix(), number);
}

qint64 OneBook::chineseNumberToInt(const QString &text)
{
    enum class Mode
    {
        None,
        Digits,
        Numerals
    };
    Mode mode = Mode::None;
    QString digits;
    qint64 sum = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (mode != Mode::Numerals) {
                digits += c;
                mode = Mode::Digits;
            }
            continue;
        }
        const qsizetype index = NUMBER_CHARACTERS.indexOf(c);
        if (index >= 0 && index < 22) {
            if (mode == Mode::Digits)
                continue;
            mode = Mode::Numerals;
            const qint64 digit = index % 11;
            const qint64 unit = i + 1 < text.size() ? unitValue(text.at(i + 1)) : 0;
            if (unit > 0) {
                sum += digit * unit;
                ++i;
            } else {
                sum += digit;
            }
            continue;
        }
        if (index >= 22) {
            // A unit with no digit before it counts as one of that unit (百 as 一百).
            if (mode == Mode::Digits)
                continue;
            mode = Mode::Numerals;
            sum += unitValue(c);
            continue;
        }
        if (mode != Mode::None)
            break;
    }
    if (mode == Mode::Digits) {
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        return ok ? value : 0; // too long a digit string names no usable number
    }
    return sum;
}

QString OneBook::toChineseNumber(qint64 number)
{
    if (number == 0)
        return QStringLiteral("零");
    static const QString digitChars = QStringLiteral("零一二三四五六七八九");
    quint64 rest = number < 0 ? quint64(0) - quint64(number) : quint64(number);
    QString text;
    for (int position = 0; rest > 0; ++position, rest /= 10) {
        text.prepend(QString::fromUtf16(kUnits[position]));
        text.prepend(digitChars.at(int(rest % 10)));
    }
    if (number < 0)
        text.prepend(QStringLiteral("负"));
    static const QRegularExpression zeroUnit(QStringLiteral("零[千百十]"));
    static const QRegularExpression zerosWan(QStringLiteral("零+万"));
    static const QRegularExpression zerosYi(QStringLiteral("零+亿"));
    static const QRegularExpression zeros(QStringLiteral("零+"));
    static const QRegularExpression finalZero(QStringLiteral("零$"));
    text.replace(zeroUnit, QStringLiteral("零"));
    text.replace(zerosWan, QStringLiteral("万"));
    text.replace(zerosYi, QStringLiteral("亿"));
    text.replace(QStringLiteral("亿万"), QStringLiteral("亿零"));
    text.replace(zeros, QStringLiteral("零"));
    text.replace(finalZero, QString());
    return text;
}

// ---------------------------------------------------------------- counts and cloud state

qint64 OneBook::getWordCount(bool refresh)
{
    const QString key = QStringLiteral("wordCount");
    {
        QMutexLocker lock(&m_lock);
        const auto cached = m_msgCache.constFind(key);
        if ((!refresh || !m_unreadable.isEmpty()) && cached != m_msgCache.constEnd())
            return cached.value().toLongLong();
    }
    qint64 words = 0;
    try {
        if (const auto row = m_master.pnChapterDao.query()
                                 .select({QStringLiteral("sum(count) count")})
                                 .where(QStringLiteral("isDelete"), 0)
                                 .where(QStringLiteral("subId"), QStringLiteral("!="), 1)
                                 .one())
            words = row->count().toLongLong();
    } catch (const QString &error) {
        // Not cached: a failed count is no count of zero.
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::getWordCount:" << error;
        QMutexLocker lock(&m_lock);
        return m_msgCache.value(key, qint64(0)).toLongLong();
    }
    QMutexLocker lock(&m_lock);
    m_msgCache.insert(key, words);
    return words;
}

int OneBook::getCloudStatus(bool force)
{
    const int cached = m_syncState.cloudStatus();
    if (cached >= 1 && !force)
        return cached;
    if (getYunId() <= 0) {
        m_syncState.setCloudStatus(CloudStatus::NeedUpload);
        return CloudStatus::NeedUpload;
    }
    int s = CloudStatus::Synced;
    const QDateTime updated = getUpdatedAt();
    const QDateTime yunUpdated = getYunUpdatedAt();
    if (yunUpdated < updated)
        s |= CloudStatus::NeedUpload;
    else if (updated < yunUpdated)
        s |= CloudStatus::NeedPull;

    const auto volumes = subsectionsCopy();
    if (!volumes.isEmpty()) {
        for (const auto &volume : volumes)
            s |= volume->getCloudStatus(force);
        if (const auto outline = getOutline())
            s |= outline->getCloudStatus(force);
        m_syncState.setCloudStatus(s);
        return s;
    }

    // Without loaded volumes: two queries over the rows, no objects.
    QElapsedTimer timer;
    timer.start();
    try {
        for (const auto &row : m_master.pnSubDao.query()
                                   .select({QStringLiteral("subType"), QStringLiteral("updatedAt"),
                                            QStringLiteral("yunUpdatedAt")})
                                   .where(QStringLiteral("isDelete"), 0)
                                   .list()) {
            if (row->subType().toInt() != SubType::Normal)
                continue;
            if (row->yunUpdatedAt() < row->updatedAt())
                s |= CloudStatus::NeedUpload;
            else if (row->updatedAt() < row->yunUpdatedAt())
                s |= CloudStatus::NeedPull;
        }
    } catch (const QString &error) {
        qCCritical(lcBook).noquote() << "OneBook::getCloudStatus:" << error;
    }
    qCDebug(lcBook) << "OneBook::getCloudStatus" << timer.elapsed();
    try {
        QSqlQuery query = m_master.pnChapterDao.execSql(QStringLiteral(
            "select yunId is null, textUpdatedAt is null, md5 == yunMd5, "
            "(ifnull(CAST((julianday(updatedAt) - 2440587.5)*86400000 AS INTEGER),0) - "
            "ifnull(CAST((julianday(yunUpdatedAt) - 2440587.5)*86400000 AS INTEGER),0)), "
            "(ifnull(CAST((julianday(textUpdatedAt) - 2440587.5)*86400000 AS INTEGER),0) - "
            "ifnull(CAST((julianday(yunTextUpdatedAt) - 2440587.5)*86400000 AS INTEGER),0)) "
            "from PnChapter where isDelete = 0"));
        while (query.next()) {
            if (query.value(0).toInt() == 1) {
                s |= CloudStatus::NeedUpload;
                continue;
            }
            if (query.value(1).toInt() == 1)
                continue;
            for (int column : {3, 4}) {
                const qint64 difference = query.value(column).toLongLong();
                if (difference > 0)
                    s |= CloudStatus::NeedUpload;
                else if (difference < 0)
                    s |= CloudStatus::NeedPull;
            }
        }
        AbstractDao::throwIfFailed(query);
    } catch (const QString &error) {
        // The rows read so far decide; the next computation tries again.
        qCCritical(lcBook).noquote() << "OneBook::getCloudStatus:" << error;
    }
    qCDebug(lcBook) << "OneBook::getCloudStatus" << timer.elapsed();
    m_syncState.setCloudStatus(s);
    return s;
}

void OneBook::setCloudStatus(int status)
{
    m_syncState.setCloudStatus(status);
}

bool OneBook::isNeedUpload()
{
    if (isYunDeleted())
        return false;
    if (getYunId() <= 0)
        return true;
    const QDateTime yunUpdated = getYunUpdatedAt();
    if (!yunUpdated.isValid() || yunUpdated < getUpdatedAt())
        return true;
    try {
        // A volume that never went up has no cloud time yet: it needs an upload,
        // as a chapter in the same state does.
        QSqlQuery query = m_master.execSql(QStringLiteral(
            "select count(1) from PnSub where subType = 0 and isDelete = 0 and (yunId is null or "
            "yunUpdatedAt is null or updatedAt > yunUpdatedAt);"));
        if (query.next() && query.value(0).toLongLong() > 0)
            return true;
    } catch (const QString &error) {
        // Unknown is not "nothing to send": the upload runs and reports its own failure.
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::isNeedUpload: sub:" << error;
        return true;
    }
    try {
        QSqlQuery query = m_master.execSql(QStringLiteral(
            "select count(1) from PnChapter where isDelete = 0 and (yunId is null or yunUpdatedAt "
            "is null or updatedAt > yunUpdatedAt or (textUpdatedAt is not null and "
            "(yunTextUpdatedAt is null or textUpdatedAt > yunTextUpdatedAt)))"));
        if (query.next() && query.value(0).toLongLong() > 0)
            return true;
    } catch (const QString &error) {
        m_master.setLastError(error);
        qCCritical(lcBook).noquote() << "OneBook::isNeedUpload: chapter:" << error;
        return true;
    }
    return false;
}

QDateTime OneBook::yunLastUpdatedAt()
{
    QDateTime latest;
    try {
        QSqlQuery query = m_master.execSql(QStringLiteral(
            "select max(t) from (select max(yunUpdatedAt) t from PnSub union select "
            "max((select max(yunUpdatedAt) from PnChapter), (select max(yunTextUpdatedAt) from "
            "PnChapter)) t)"));
        if (query.next())
            latest = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
    } catch (const QString &error) {
        qCCritical(lcBook).noquote() << "OneBook::yunLastUpdatedAt: " + error;
    }
    const QDateTime book = getYunUpdatedAt();
    return latest.isValid() && book < latest ? latest : book;
}

OneBook::Marks OneBook::loadPlaceMarks()
{
    if (m_marks != Marks::Unread)
        return m_marks;
    QVariant value;
    {
        QMutexLocker lock(&m_lock);
        const auto cached = m_msgCache.constFind(PlaceMarks::key());
        if (cached != m_msgCache.constEnd()) {
            value = cached.value();
        } else if (!m_msgsComplete && !readBookMsg(PlaceMarks::key(), &value)) {
            // Asked again next time: a passing failure must not start the marks afresh.
            return Marks::Unreadable;
        }
    }
    if (!value.isValid() || value.toString().isEmpty()) {
        m_marks = Marks::Absent;
    } else if (m_placeMarks.parse(value.toString())) {
        m_marks = Marks::Kept;
    } else {
        // Only the sync's placement reads them: started afresh from what changed here.
        qCWarning(lcBook).noquote() << "OneBook::placedHereAt: damaged marks, started afresh";
        m_placeMarks = PlaceMarks();
        m_marks = Marks::Absent;
    }
    return m_marks;
}

bool OneBook::placesKnown()
{
    QMutexLocker lock(&m_placeLock);
    return loadPlaceMarks() == Marks::Kept;
}

QDateTime OneBook::placedHereAt(PlaceMarks::Kind kind, qint64 id)
{
    QMutexLocker lock(&m_placeLock);
    return loadPlaceMarks() == Marks::Kept ? m_placeMarks.placedAt(kind, id) : QDateTime();
}

bool OneBook::writePlaceMarks(const PlaceMarks &marks)
{
    if (!setBookMsg(PlaceMarks::key(), marks.toText()))
        return false;
    m_placeMarks = marks;
    m_marks = Marks::Kept;
    return true;
}

// A book without marks saw every record that changed here as placed here: so they stay.
PlaceMarks OneBook::seededPlaceMarks()
{
    PlaceMarks marks = m_placeMarks;
    const auto changedHere = [](const auto &record) {
        return record.yunId().toLongLong() > 0 && record.yunUpdatedAt() < record.updatedAt();
    };
    QList<QSharedPointer<OneSubsection>> volumes = getSubsections(false);
    if (const auto outline = getOutline())
        volumes.append(outline);
    for (const auto &volume : std::as_const(volumes)) {
        if (changedHere(*volume))
            marks.mark(PlaceMarks::Volume, volume->id().toLongLong(), volume->updatedAt());
        for (const auto &chapter : volume->getChapters(false)) {
            if (changedHere(*chapter))
                marks.mark(PlaceMarks::Chapter, chapter->id().toLongLong(), chapter->updatedAt());
        }
    }
    return marks;
}

void OneBook::markPlacedHere(PlaceMarks::Kind kind, qint64 id, const QDateTime &at)
{
    QMutexLocker lock(&m_placeLock);
    const Marks state = loadPlaceMarks();
    if (state == Marks::Unreadable) {
        qCWarning(lcBook) << "OneBook::markPlacedHere: marks unreadable, record" << id
                          << "not marked";
        return;
    }
    PlaceMarks marks = state == Marks::Absent ? seededPlaceMarks() : m_placeMarks;
    marks.mark(kind, id, at);
    if (!writePlaceMarks(marks))
        throw m_master.lastError();
}

void OneBook::settlePlaceMarks()
{
    QMutexLocker lock(&m_placeLock);
    const Marks state = loadPlaceMarks();
    // No mark to drop: the book's records are not walked after every upload.
    if (state == Marks::Unreadable || (state == Marks::Kept && m_placeMarks.isEmpty()))
        return;
    PlaceMarks marks = m_placeMarks;
    if (state == Marks::Absent) {
        marks = seededPlaceMarks();
    } else {
        QHash<qint64, QPair<QDateTime, QDateTime>> chapters; // yunUpdatedAt, updatedAt
        QHash<qint64, QPair<QDateTime, QDateTime>> volumes;
        QList<QSharedPointer<OneSubsection>> lists = getSubsections(false);
        if (const auto outline = getOutline())
            lists.append(outline);
        for (const auto &volume : std::as_const(lists)) {
            if (volume->yunId().toLongLong() > 0)
                volumes.insert(volume->id().toLongLong(),
                               {volume->yunUpdatedAt(), volume->updatedAt()});
            for (const auto &chapter : volume->getChapters(false)) {
                if (chapter->yunId().toLongLong() > 0)
                    chapters.insert(chapter->id().toLongLong(),
                                    {chapter->yunUpdatedAt(), chapter->updatedAt()});
            }
        }
        // A mark says something while its record is live, known to the cloud and moved
        // after its last sync.
        marks.keepIf([&](PlaceMarks::Kind kind, qint64 id, const QDateTime &at) {
            const auto &records = kind == PlaceMarks::Chapter ? chapters : volumes;
            const auto found = records.constFind(id);
            return found != records.constEnd() && found->first < found->second && found->first < at;
        });
        if (marks.toText() == m_placeMarks.toText())
            return;
    }
    if (!writePlaceMarks(marks)) {
        qCWarning(lcBook).noquote() << "OneBook::settlePlaceMarks:" << m_master.lastError();
    }
}

void OneBook::clearCloudLink()
{
    if (!ensurePrepared())
        throw m_master.lastError();
    // A book of its own from now on: its first upload makes a cloud copy of its own, not
    // the one the file's key made.
    if (!setBookMsg(kCloudKey, QString()))
        throw m_master.lastError();
    setYunId(0);
    setYunUpdatedAt(QDateTime());
    setImageYunMd5(QString(""));
    // Rows purged while their cloud deletion waited stay only to send it; with no cloud copy
    // to send it to, they go.
    m_master.execSql(
        QStringLiteral("delete from PnChapter where isDelete = %1").arg(CloudDeletions::Purged));
    m_master.execSql(QStringLiteral("delete from PnSub where isDelete = %1 and not exists "
                                    "(select 1 from PnChapter where PnChapter.subId = PnSub.id)")
                         .arg(CloudDeletions::Purged));
    m_master.execSql(QStringLiteral("update PnSub set yunId = null, yunUpdatedAt = null"));
    m_master.execSql(QStringLiteral("update PnChapter set yunId = null, yunMd5 = null, "
                                    "yunUpdatedAt = null, yunTextUpdatedAt = null"));
}
