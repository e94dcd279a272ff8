#include "book/bookmanager.h"

#include "book/booklisting.h"
#include "book/booklogging.h"
#include "book/booktypes.h"
#include "book/importfiles.h"
#include "book/onebook.h"
#include "core/constants.h"
#include "core/pathutil.h"
#include "db/cloudkeytable.h"
#include "db/dbutil.h"
#include "db/pnchapter.h"
#include "db/pnsub.h"
#include "db/pntext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>

#include <chrono>
#include <random>

namespace {

// Attempts at finding a free book file name before creation gives up.
constexpr int kNameAttempts = 1000;

QString userBooksDir(qint64 userId)
{
    return PathUtil::booksDir() + QString::number(userId) + QLatin1Char('/');
}

// One generator for the process, seeded once: two callers in the same second
// must not draw the same names.
std::mt19937 &generator()
{
    static std::mt19937 engine(
        std::random_device{}() ^
        quint32(std::chrono::system_clock::now().time_since_epoch().count()));
    return engine;
}
QMutex generatorLock;

// Inserts one chapter with its empty current text row; returns the chapter's id.
qint64 insertEmptyChapter(OneBook &book, qint64 volumeId, const QString &name, qint64 nextId,
                          const QDateTime &now)
{
    BookDaoMaster *master = book.getMaster();
    PnText text;
    master->pnTextDao.insert(&text);
    PnChapter chapter;
    chapter.setSubId(volumeId);
    chapter.setName(name);
    chapter.setCount(0);
    chapter.setSelection(0);
    chapter.setTextId(text.id());
    chapter.setNextId(nextId);
    chapter.setMd5(QLatin1String(""));
    chapter.setYunMd5(QLatin1String(""));
    chapter.setUpdatedAt(now);
    chapter.setCreatedAt(now);
    chapter.setTextUpdatedAt(now);
    chapter.setIsDelete(0);
    master->pnChapterDao.insert(&chapter);
    text.setChapId(chapter.id());
    text.setText(QByteArray(""));
    text.setCount(0);
    text.setMd5(QLatin1String(""));
    text.setCreatedAt(now);
    master->pnTextDao.update(&text, false);
    return chapter.id().toLongLong();
}

qint64 insertVolume(OneBook &book, const QString &name, int subType, qint64 subNext,
                    const QDateTime &now)
{
    PnSub volume;
    volume.setName(name);
    volume.setSubType(subType);
    volume.setSubNext(subNext);
    volume.setUpdatedAt(now);
    volume.setCreatedAt(now);
    volume.setIsDelete(0);
    book.getMaster()->pnSubDao.insert(&volume);
    return volume.id().toLongLong();
}

// The data-access objects of the book's tables, in the order they are checked.
QList<AbstractDao *> bookDaos(BookDaoMaster *master)
{
    return {&master->pnBookMsgDao, &master->pnSubDao,    &master->pnChapterDao,
            &master->pnTextDao,    &master->pnRecordDao, &master->quickInputDao};
}

// Brings every table of the book to this program's version; the first failure stops it.
bool checkTables(OneBook &book)
{
    for (AbstractDao *dao : bookDaos(book.getMaster())) {
        if (!dao->checkTable())
            return false;
    }
    return true;
}

// The tables DB_META records at a higher version than this program's, or that this program
// does not know at all (a newer one added them), as "table version > ours" for the log;
// empty when every recorded table is one this program writes. A table of ours recorded
// with a version that is no whole number gives the reason, for the author, in badVersion.
QStringList newerTables(OneBook &book, QString *badVersion)
{
    BookDaoMaster *master = book.getMaster();
    const QString path = master->path;
    QSqlQuery tables = AbstractDao::execOn(
        path,
        QStringLiteral("select count(*) from sqlite_master where type='table' and "
                       "name='DB_META'"),
        {});
    if (!tables.next() || tables.value(0).toInt() == 0)
        return {}; // a file made before versions were recorded
    QHash<QString, QString> recorded;
    QSqlQuery rows =
        AbstractDao::execOn(path, QStringLiteral("select name, value from DB_META"), {});
    while (rows.next())
        recorded.insert(rows.value(0).toString(), rows.value(1).toString().trimmed());
    AbstractDao::throwIfFailed(rows);
    const QString suffix = QStringLiteral("_VERSION");
    QStringList newer;
    for (AbstractDao *dao : bookDaos(master)) {
        const QString key = dao->tableName + suffix;
        const auto it = recorded.constFind(key);
        if (it == recorded.constEnd())
            continue;
        bool ok = false;
        const int version = it->toInt(&ok);
        if (ok && version > dao->version())
            newer << QStringLiteral("%1 %2 > %3")
                         .arg(dao->tableName)
                         .arg(version)
                         .arg(dao->version());
        if (!ok && badVersion->isEmpty())
            *badVersion =
                QStringLiteral("%1表的版本号“%2”不是整数").arg(dao->tableName, it->left(20));
        recorded.erase(it);
    }
    // What is left are tables this program does not know.
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        if (it.key().endsWith(suffix))
            newer << QStringLiteral("%1 %2 > none").arg(it.key().chopped(suffix.size()), *it);
    }
    return newer;
}

// Versions of chapters are looked up by chapter; readers that predate the index ignore it.
void addTextIndex(const QString &path)
{
    try {
        AbstractDao::execOn(path,
                            QStringLiteral("create index if not exists PnText_chapId on "
                                           "PnText(chapId)"),
                            {});
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "BookManager: PnText index:" << error;
    }
}

// Keys for the cloud are stored from now on; readers that predate them ignore them. Without
// them the sync derives keys as before.
void addCloudKeys(const QString &path)
{
    try {
        CloudKeyTable::ensure(path);
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "BookManager: cloud keys:" << error;
    }
}

// The six tables at this program's version and the text index, read in one statement;
// only a file that lacks one of them is written to (as older books are).
bool tablesAreCurrent(OneBook &book)
{
    BookDaoMaster *master = book.getMaster();
    QSet<QString> found;
    // DB_META's rows, name to value.
    QHash<QString, QString> recorded;
    try {
        QSqlQuery query = AbstractDao::execOn(
            master->path,
            QStringLiteral("select 'index', name, null from sqlite_master where type = 'index' "
                           "and name = 'PnText_chapId' union all select type, name, null from "
                           "sqlite_master where type in ('table', 'trigger') union all select "
                           "'meta', name, value from DB_META"),
            {});
        while (query.next()) {
            const QString kind = query.value(0).toString();
            if (kind == QLatin1String("meta"))
                recorded.insert(query.value(1).toString(), query.value(2).toString());
            else
                found.insert(kind + QLatin1Char('|') + query.value(1).toString());
        }
        AbstractDao::throwIfFailed(query);
    } catch (const QString &) {
        return false; // no DB_META yet, or a read that failed: the full check decides
    }
    if (!found.contains(QStringLiteral("index|PnText_chapId")) || !CloudKeyTable::isPresent(found))
        return false;
    for (AbstractDao *dao : bookDaos(master)) {
        if (!found.contains(QStringLiteral("table|") + dao->tableName) ||
            recorded.take(dao->tableName + QStringLiteral("_VERSION")) !=
                QString::number(dao->version()))
            return false;
    }
    // Anything else recorded (a table a newer program added): the full check decides.
    return recorded.isEmpty();
}

// Tables that later versions added (quick input, records) are created, older ones
// upgraded, and the text index added; nothing is written when all are in place.
// A file a newer program wrote is only read (the connections refuse every change) and
// left as it is: this program would write rows without what the newer one keeps beside
// them, or undo its changes to the tables.
bool prepareTables(OneBook &book, QString *reason)
{
    if (tablesAreCurrent(book))
        return true;
    const QString path = book.getMaster()->path;
    QStringList newer;
    QString badVersion;
    try {
        newer = newerTables(book, &badVersion);
    } catch (const QString &thrown) {
        qCWarning(lcBook).noquote() << "BookManager: DB_META of" << path << thrown;
        *reason = QStringLiteral("书籍文件无法读取（%1）").arg(BookListing::errorText(thrown));
        return false;
    }
    if (!newer.isEmpty()) {
        qCWarning(lcBook).noquote()
            << "BookManager:" << path << "was written by a newer version, opened read-only:"
            << newer.join(QStringLiteral(", "));
        DBUtil::setReadOnly(path, BookManager::newerVersionText());
        return true;
    }
    // No version this program could upgrade from: refused before anything is written.
    if (!badVersion.isEmpty()) {
        *reason = QStringLiteral("书籍文件无法写入（%1）").arg(badVersion);
        return false;
    }
    if (!checkTables(book)) {
        // The table check logged what failed; a failed begin or commit (a locked or
        // read-only file) also tells the author.
        *reason = QStringLiteral("书籍文件无法写入（%1）")
                      .arg(BookListing::errorText(DBUtil::lastErrorText(path)));
        return false;
    }
    addTextIndex(book.getMaster()->path);
    addCloudKeys(book.getMaster()->path);
    return true;
}

qint64 countRows(const QString &path, const QString &sql)
{
    QSqlQuery query = AbstractDao::execOn(path, sql, {});
    if (!query.next()) {
        AbstractDao::throwIfFailed(query);
        throw QStringLiteral("no answer to: ") + sql;
    }
    return query.value(0).toLongLong();
}

// Reads, without writing anything, whether the file is a book whose catalogue can be
// read whole; throws the reason (for the author) when it is not.
void checkBookFile(const QString &path)
{
    QStringList tables;
    try {
        QSqlQuery query = AbstractDao::execOn(
            path, QStringLiteral("select name from sqlite_master where type='table'"), {});
        while (query.next())
            tables << query.value(0).toString();
        AbstractDao::throwIfFailed(query);
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "BookManager:" << path << error;
        throw QStringLiteral("书籍文件无法读取（%1）").arg(BookListing::errorText(error));
    }
    for (const char *table : {"PnBookMsg", "PnSub", "PnChapter", "PnText"}) {
        if (!tables.contains(QLatin1String(table)))
            throw QStringLiteral("不是书籍文件（缺少%1表）").arg(QLatin1String(table));
    }
    try {
        if (countRows(path, QStringLiteral("select count(*) from PnBookMsg")) == 0)
            throw QStringLiteral("不是书籍文件（没有书籍信息）");
        // Every page of the catalogue is read once, so a damaged page fails the open
        // instead of showing part of the book.
        countRows(path, QStringLiteral("select count(*), max(length(name)), max(subNext) "
                                       "from PnSub"));
        countRows(path, QStringLiteral("select count(*), max(length(name)), max(nextId) "
                                       "from PnChapter"));
    } catch (const QString &error) {
        if (error.startsWith(QStringLiteral("不是书籍文件")))
            throw;
        qCWarning(lcBook).noquote() << "BookManager:" << path << error;
        throw QStringLiteral("书籍目录无法读取（%1）").arg(BookListing::errorText(error));
    }
}

void require(bool written, const char *what)
{
    if (!written)
        throw QStringLiteral("writing %1 failed").arg(QLatin1String(what));
}

// Writes the first contents of a new book into the empty file claimed at path; null (and
// the file removed) on failure, with the data layer's error in *error when asked.
QSharedPointer<OneBook> createBookIn(const QString &path, const QString &bookName, qint64 userId,
                                     const QPixmap &cover, const QString &group, bool isImport,
                                     qint64 yunId, const QString &introduction,
                                     const QString &subNamePrefix, const QString &chapNamePrefix,
                                     QString *error = nullptr)
{
    DBUtil::openExistingOnly(path);
    if (!DBUtil::getDatabase(path).isOpen()) {
        DBUtil::removeDatabase(path);
        QFile::remove(path);
        return QSharedPointer<OneBook>();
    }
    QSharedPointer<OneBook> book(new OneBook(path));
    try {
        DBUtil::transaction(path, [&] {
            const QDateTime now = QDateTime::currentDateTime();
            if (!checkTables(*book))
                throw QStringLiteral("creating the book tables failed");
            book->setPrepared();
            AbstractDao::execOn(path,
                                QStringLiteral("create index if not exists PnText_chapId on "
                                               "PnText(chapId)"),
                                {});
            CloudKeyTable::ensure(path);
            require(book->setUserId(userId), "userId");
            require(book->setBookName(bookName, false), "bookName");
            if (!cover.isNull())
                require(book->setBookImage(cover, false), "bookImage");
            require(book->setSelectType(SelectType::Chapter), "selectType");
            require(book->setCreatedTime(now), "createdTime");
            require(book->setYunId(yunId), "yunId");
            require(book->setFeePrice(0), "feePrice");
            require(book->setBookGroup(group, false), "bookGroup");
            require(book->setIntroduction(introduction, false), "introduction");
            if (!subNamePrefix.isEmpty())
                require(book->setSubNamePrefix(subNamePrefix), "subNamePrefix");
            if (!chapNamePrefix.isEmpty())
                require(book->setChapNamePrefix(chapNamePrefix), "chapNamePrefix");

            const qint64 outlineId =
                insertVolume(*book, QStringLiteral("默认大纲"), SubType::Outline, -1, now);
            qint64 firstVolumeId = 0;
            if (!isImport)
                firstVolumeId =
                    insertVolume(*book, book->getSubsectionName(1), SubType::Normal, -1, now);
            insertVolume(*book, QStringLiteral("作品相关"), SubType::Relate,
                         isImport ? qint64(-1) : firstVolumeId, now);

            qint64 mainLineId = 0;
            qint64 prologueId = 0;
            if (!isImport) {
                // Inserted last to first, so the chain runs in the listed order.
                qint64 next = -1;
                for (qsizetype i = PLOT_LINE_NAMES.size() - 1; i >= 0; --i)
                    next = insertEmptyChapter(*book, outlineId, PLOT_LINE_NAMES.at(i), next, now);
                mainLineId = next;
                prologueId =
                    insertEmptyChapter(*book, firstVolumeId, QStringLiteral("序章"), -1, now);
            }
            require(book->setSelectSub(firstVolumeId), "selectSub");
            require(book->setSelectChap(prologueId), "selectChap");
            require(book->setSelectOutline(mainLineId), "selectOutline");
        });
    } catch (const QString &failure) {
        // A setter that refused its write keeps the reason as the book's last error.
        const QString why = !book->getMaster()->lastError().isEmpty()
                                ? failure + QStringLiteral(": ") + book->getMaster()->lastError()
                                : failure;
        qCCritical(lcBook).noquote() << "BookManager::creteOneBook:" << why;
        if (error)
            *error = why;
        BookManager::closeBook(book);
        book.reset();
        QFile::remove(path);
        return QSharedPointer<OneBook>();
    }
    return book;
}

} // namespace

QString BookManager::randomName(int length)
{
    QString name;
    name.reserve(qMax(length, 0));
    QMutexLocker lock(&generatorLock);
    std::mt19937 &engine = generator();
    for (int i = 0; i < length; ++i) {
        switch (engine() % 3) {
        case 1:
            name += QChar(u'A' + char16_t(engine() % 26));
            break;
        case 2:
            name += QChar(u'a' + char16_t(engine() % 26));
            break;
        default:
            name += QChar(u'0' + char16_t(engine() % 10));
            break;
        }
    }
    return name;
}

QString BookManager::newBookPath(qint64 userId)
{
    const QString dir = userBooksDir(userId);
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    return freeBookPath(dir);
}

QString BookManager::freeBookPath(const QString &folder)
{
    QString candidate;
    do {
        candidate = folder + randomName(5) + QStringLiteral(".pnb");
    } while (QFileInfo::exists(candidate));
    return candidate;
}

QString BookManager::toLegalFileName(const QString &name)
{
    static const QRegularExpression illegal(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString legal = name;
    legal.remove(illegal);
    return legal;
}

QSharedPointer<OneBook> BookManager::creteOneBook(const QString &bookName, qint64 userId,
                                                  const QPixmap &cover, const QString &group,
                                                  bool isImport, qint64 yunId,
                                                  const QString &introduction,
                                                  const QString &subNamePrefix,
                                                  const QString &chapNamePrefix)
{
    // The file is claimed exclusively before anything is written, so two creations at the
    // same moment can never share one file, and a failure removes only the file made here.
    QString path;
    for (int attempt = 0; attempt < kNameAttempts && path.isEmpty(); ++attempt) {
        const QString candidate = newBookPath(userId);
        QFile claim(candidate);
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            path = candidate;
    }
    if (path.isEmpty()) {
        qCCritical(lcBook).noquote()
            << "BookManager::creteOneBook: no free book file name in" << userBooksDir(userId);
        return QSharedPointer<OneBook>();
    }
    return createBookIn(path, bookName, userId, cover, group, isImport, yunId, introduction,
                        subNamePrefix, chapNamePrefix);
}

// Here, beside the first contents every new book file gets.
namespace {
// Less room than a new book file takes is a full disk.
constexpr qint64 kFullDiskBytes = 64 * 1024;
} // namespace

QSharedPointer<OneBook> ImportFiles::createBook(const QString &bookName, qint64 userId,
                                                const QString &group, QString *error)
{
    const QString path = newPath(userId);
    if (path.isEmpty()) {
        // Neither the lock nor the file could be made: on a full disk, say so.
        const QStorageInfo volume(QFileInfo(BookManager::newBookPath(userId)).absolutePath());
        if (error && volume.isValid() && volume.bytesAvailable() < kFullDiskBytes)
            *error = DBUtil::diskFullText();
        return QSharedPointer<OneBook>();
    }
    auto book = createBookIn(path, bookName, userId, QPixmap(), group, true, 0, QString(),
                             QString(), QString(), error);
    if (!book)
        discard(path);
    return book;
}

QSharedPointer<OneBook> BookManager::openOneBook(const QFile &file)
{
    return openOneBook(file, nullptr);
}

QSharedPointer<OneBook> BookManager::openOneBook(const QFile &file, QString *error)
{
    const QString path = file.fileName();
    qCDebug(lcBook).noquote() << "BookManager::openOneBook:" << path;
    const auto refuse = [&](const QString &reason) {
        qCWarning(lcBook).noquote() << "BookManager::openOneBook:" << path << reason;
        if (error)
            *error = reason;
        // The connections stay: another book object may be working on the same file.
        return QSharedPointer<OneBook>();
    };
    if (!QFileInfo(path).isFile())
        return refuse(QStringLiteral("书籍文件不存在"));
    // Only book creation makes a book file; opening never does, also not later on
    // another thread after the file vanished.
    DBUtil::openExistingOnly(path);
    if (!DBUtil::getDatabase(path).isOpen()) {
        const QString driverError = DBUtil::lastErrorText(path);
        qCWarning(lcBook).noquote() << "BookManager::openOneBook:" << path << driverError;
        return refuse(
            QStringLiteral("书籍文件无法打开（%1）").arg(BookListing::errorText(driverError)));
    }
    try {
        checkBookFile(path);
    } catch (const QString &reason) {
        return refuse(reason);
    }
    QSharedPointer<OneBook> book(new OneBook(path));
    QString reason;
    if (!prepareTables(*book, &reason)) {
        book.reset();
        return refuse(reason);
    }
    book->setPrepared();
    return book;
}

bool BookManager::prepareBook(OneBook &book, QString *error)
{
    const QString path = book.getFile().fileName();
    const QString unreadable = book.unreadableReason();
    QString reason = unreadable;
    if (reason.isEmpty() && !QFileInfo(path).isFile())
        reason = QStringLiteral("书籍文件不存在");
    if (reason.isEmpty()) {
        DBUtil::openExistingOnly(path);
        try {
            checkBookFile(path);
        } catch (const QString &thrown) {
            reason = thrown;
        }
    }
    if (reason.isEmpty() && prepareTables(book, &reason))
        return true;
    qCWarning(lcBook).noquote() << "BookManager::prepareBook:" << path << reason;
    if (error)
        *error = reason;
    return false;
}

QString BookManager::newerVersionText()
{
    return QStringLiteral("此书籍由更高版本的Pennora写入，当前版本只能阅读和复制，不能修改；"
                          "请升级Pennora后再编辑");
}

void BookManager::closeBook(QSharedPointer<OneBook> &book)
{
    if (!book)
        return;
    const QString path = book->getFile().fileName();
    book->close();
    qCDebug(lcBook).noquote() << "BookManager::closeBook: " + path;
}

QStringList BookManager::getBookFiles(qint64 userId)
{
    const QDir dir(userBooksDir(userId));
    QStringList paths;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (info.isFile() && info.suffix() == QLatin1String("pnb"))
            paths << dir.path() + QLatin1Char('/') + info.fileName();
    }
    return paths;
}

QSharedPointer<OneBook> BookManager::listOneBook(const QString &path)
{
    // Whatever later reads or writes through this object never creates the file.
    DBUtil::openExistingOnly(path);
    QSharedPointer<OneBook> book(new OneBook(path));
    const BookListing listing = BookListing::read(path);
    if (listing.error.isEmpty())
        book->adoptListing(listing);
    else
        book->setUnreadable(listing.error);
    return book;
}

QList<QSharedPointer<OneBook>>
BookManager::loadBooks(qint64 userId, const QList<QSharedPointer<OneBook>> &openBooks)
{
    QList<QSharedPointer<OneBook>> result;
    ImportFiles::removeUnfinished(userId);
    for (const QString &path : getBookFiles(userId)) {
        QSharedPointer<OneBook> book;
        for (const auto &open : openBooks) {
            if (open && open->getFile().fileName() == path && open->unreadableReason().isEmpty()) {
                book = open;
                break;
            }
        }
        if (!book)
            book = listOneBook(path);
        // An unreadable file in the user's folder stays listed, so it can be restored.
        if (!book->unreadableReason().isEmpty() || book->getUserId() == userId)
            result << book;
        else
            closeBook(book);
    }
    return result;
}

QList<QSharedPointer<OneBook>> BookManager::getDeletedBooks(qint64 userId)
{
    const QDir dir(userBooksDir(userId));
    QList<QSharedPointer<OneBook>> result;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (!info.isFile() || info.suffix() != QLatin1String("del"))
            continue;
        QSharedPointer<OneBook> book =
            openOneBook(QFile(dir.path() + QLatin1Char('/') + info.fileName()));
        if (!book)
            continue;
        if (book->getUserId() == userId)
            result << book;
        else
            closeBook(book);
    }
    return result;
}
