#include "book/bookmanager.h"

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

void checkTables(OneBook &book)
{
    BookDaoMaster *master = book.getMaster();
    master->pnBookMsgDao.checkTable();
    master->pnSubDao.checkTable();
    master->pnChapterDao.checkTable();
    master->pnTextDao.checkTable();
    master->pnRecordDao.checkTable();
    master->quickInputDao.checkTable();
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
        qCritical().noquote() << "BookManager::creteOneBook: no free book file name in"
                              << userBooksDir(userId);
        return QSharedPointer<OneBook>();
    }
    if (!DBUtil::getDatabase(path).isOpen()) {
        DBUtil::removeDatabase(path);
        QFile::remove(path);
        return QSharedPointer<OneBook>();
    }
    QSharedPointer<OneBook> book(new OneBook(path));
    try {
        DBUtil::transaction(path, [&] {
            const QDateTime now = QDateTime::currentDateTime();
            checkTables(*book);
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
        qCritical().noquote() << "BookManager::creteOneBook:" << error;
        closeBook(book);
        book.reset();
        QFile::remove(path);
        return QSharedPointer<OneBook>();
    }
    return book;
}

QSharedPointer<OneBook> BookManager::openOneBook(const QFile &file)
{
    const QString path = file.fileName();
    qDebug().noquote() << "BookManager::openOneBook:" << path;
    if (!QFileInfo(path).isFile()) {
        // Opening would create an empty database where no book is.
        qWarning().noquote() << "BookManager::openOneBook: no book file at" << path;
        return QSharedPointer<OneBook>();
    }
    if (!DBUtil::getDatabase(path).isOpen())
        return QSharedPointer<OneBook>();
    QSharedPointer<OneBook> book(new OneBook(path));
    checkTables(*book);
    return book;
}

void BookManager::closeBook(QSharedPointer<OneBook> &book)
{
    if (!book)
        return;
    const QString path = book->getFile().fileName();
    book->close();
    qDebug().noquote() << "BookManager::closeBook: " + path;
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
