#include "book/importfiles.h"

#include "book/booklogging.h"
#include "book/bookmanager.h"
#include "core/chapternames.h"
#include "core/pathutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>

namespace {

// Attempts at finding a free name.
constexpr int kNameAttempts = 1000;

// The suffix of a book file an import is still building.
const QString kImportSuffix = QStringLiteral(".import");
// Beside it while the import runs: the lock that tells every program on the folder.
const QString kLockSuffix = QStringLiteral(".lock");

// Import files this process is building, each with its held lock.
std::map<QString, std::unique_ptr<QLockFile>> &runningImports()
{
    static std::map<QString, std::unique_ptr<QLockFile>> paths;
    return paths;
}
QMutex runningImportsLock;

// A lock no age makes stale: an import runs as long as the book is long. One whose
// program ended (killed, crashed) is stale and taken over.
std::unique_ptr<QLockFile> importLock(const QString &importPath)
{
    auto lock = std::make_unique<QLockFile>(importPath + kLockSuffix);
    lock->setStaleLockTime(0);
    return lock;
}

void removeWithJournal(const QString &path)
{
    for (const char *tail : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(tail));
}

} // namespace

QString ImportFiles::newPath(qint64 userId)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString candidate = BookManager::newBookPath(userId) + kImportSuffix;
        // Locked before the file exists: a cleanup running meanwhile, in this program or
        // another on the same folder, never takes it.
        QMutexLocker lock(&runningImportsLock);
        if (runningImports().count(candidate))
            continue;
        auto held = importLock(candidate);
        if (!held->tryLock(0))
            continue;
        QFile claim(candidate);
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            runningImports()[candidate] = std::move(held);
            return candidate;
        }
    }
    qCCritical(lcBook).noquote() << "ImportFiles::newPath: no free name for" << userId;
    return QString();
}

QString ImportFiles::finish(const QString &importPath, QString *error)
{
    const QString dir = QFileInfo(importPath).absolutePath() + QLatin1Char('/');
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString target = BookManager::freeBookPath(dir);
        // Never over another book: a name taken meanwhile fails the rename, and the next
        // name is tried.
        QFile file(importPath);
        if (file.rename(target)) {
            QMutexLocker lock(&runningImportsLock);
            runningImports().erase(importPath);
            return target;
        }
        if (QFileInfo::exists(importPath) && QFileInfo::exists(target))
            continue;
        if (error)
            *error = file.errorString();
        qCCritical(lcBook).noquote() << "ImportFiles::finish:" << importPath << file.errorString();
        return QString();
    }
    if (error)
        *error = QStringLiteral("没有可用的文件名");
    return QString();
}

void ImportFiles::discard(const QString &importPath)
{
    removeWithJournal(importPath);
    QMutexLocker lock(&runningImportsLock);
    runningImports().erase(importPath);
}

void ImportFiles::removeUnfinished(qint64 userId)
{
    // Built as BookManager::newBookPath builds the paths it gives.
    const QString folder = PathUtil::booksDir() + QString::number(userId) + QLatin1Char('/');
    const QDir dir(folder);
    const QStringList left =
        dir.entryList({QStringLiteral("*") + kImportSuffix,
                       QStringLiteral("*") + kImportSuffix + QStringLiteral("-journal"),
                       QStringLiteral("*") + kImportSuffix + kLockSuffix},
                      QDir::Files | QDir::Hidden);
    QSet<QString> seen;
    QMutexLocker lock(&runningImportsLock);
    for (const QString &name : left) {
        QString path = folder + name;
        if (path.endsWith(QLatin1String("-journal")))
            path.chop(8);
        else if (path.endsWith(kLockSuffix))
            path.chop(kLockSuffix.size());
        if (seen.contains(path) || runningImports().count(path))
            continue;
        seen.insert(path);
        // Held: another program on this folder runs that import now.
        const auto held = importLock(path);
        if (!held->tryLock(0))
            continue;
        qCWarning(lcBook).noquote()
            << "ImportFiles: removing what an unfinished import left:" << folder + name;
        removeWithJournal(path);
    }
}

QString ImportFiles::namedList(const QStringList &names)
{
    constexpr int kNamed = 10; // the rest are only counted
    return ChapterNames::bracketed(names, kNamed);
}
