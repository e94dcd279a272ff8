#include "book/bookmanager.h"

#include "book/booklogging.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "core/constants.h"
#include "core/pathutil.h"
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
#include <QSqlDatabase>
#include <QSqlQuery>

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

bool checkTables(OneBook &book)
{
    BookDaoMaster *master = book.getMaster();
    return master->pnBookMsgDao.checkTable() && master->pnSubDao.checkTable() &&
           master->pnChapterDao.checkTable() && master->pnTextDao.checkTable() &&
           master->pnRecordDao.checkTable() && master->quickInputDao.checkTable();
}

// The tables of the file recorded at a higher version than this program's, as
// "table version > ours" for the log; empty when every table is one this program writes.
QStringList newerTables(OneBook &book)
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
    QStringList newer;
    for (AbstractDao *dao : std::initializer_list<AbstractDao *>{
             &master->pnBookMsgDao, &master->pnSubDao, &master->pnChapterDao, &master->pnTextDao,
             &master->pnRecordDao, &master->quickInputDao}) {
        const QString value = recorded.value(dao->tableName + QStringLiteral("_VERSION"));
        bool ok = false;
        const int version = value.toInt(&ok);
        if (ok && version > dao->version())
            newer << QStringLiteral("%1 %2 > %3")
                         .arg(dao->tableName)
                         .arg(version)
                         .arg(dao->version());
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
        throw QStringLiteral("书籍文件无法读取（%1）").arg(error);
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
        throw QStringLiteral("书籍目录无法读取（%1）").arg(error);
    }
}

void require(bool written, const char *what)
{
    if (!written)
        throw QStringLiteral("writing %1 failed").arg(QLatin1String(what));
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
    QString candidate;
    do {
        candidate = dir + randomName(5) + QStringLiteral(".pnb");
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
            AbstractDao::execOn(path,
                                QStringLiteral("create index if not exists PnText_chapId on "
                                               "PnText(chapId)"),
                                {});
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
    } catch (const QString &error) {
        qCCritical(lcBook).noquote() << "BookManager::creteOneBook:" << error;
        closeBook(book);
        book.reset();
        QFile::remove(path);
        return QSharedPointer<OneBook>();
    }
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
    if (!DBUtil::getDatabase(path).isOpen())
        return refuse(QStringLiteral("书籍文件无法打开（%1）").arg(DBUtil::lastErrorText(path)));
    try {
        checkBookFile(path);
    } catch (const QString &reason) {
        return refuse(reason);
    }
    QSharedPointer<OneBook> book(new OneBook(path));
    // A file a newer program wrote is read, never changed: this program would write rows
    // without what the newer one keeps beside them, or undo its changes to the tables.
    QStringList newer;
    try {
        newer = newerTables(*book);
    } catch (const QString &reason) {
        book.reset();
        return refuse(QStringLiteral("书籍文件无法读取（%1）").arg(reason));
    }
    if (!newer.isEmpty()) {
        qCWarning(lcBook).noquote() << "BookManager::openOneBook:" << path
                                    << "was written by a newer version, opened read-only:"
                                    << newer.join(QStringLiteral(", "));
        DBUtil::setReadOnly(path, newerVersionText());
        return book;
    }
    // Tables that later versions added (quick input, records) are still created here.
    if (!checkTables(*book)) {
        const QString reason =
            QStringLiteral("书籍文件无法写入（%1）").arg(book->getMaster()->lastError());
        book.reset();
        return refuse(reason);
    }
    addTextIndex(path);
    return book;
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

QList<QSharedPointer<OneBook>>
BookManager::loadBooks(qint64 userId, const QList<QSharedPointer<OneBook>> &openBooks)
{
    QList<QSharedPointer<OneBook>> result;
    for (const QString &path : getBookFiles(userId)) {
        QSharedPointer<OneBook> book;
        for (const auto &open : openBooks) {
            if (open && open->getFile().fileName() == path) {
                book = open;
                break;
            }
        }
        if (!book)
            book = openOneBook(QFile(path));
        if (!book)
            continue;
        if (book->getUserId() == userId)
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
