#include "book/importfiles.h"

#include "book/booklogging.h"
#include "book/bookmanager.h"
#include "core/chapternames.h"
#include "core/pathutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringList>

namespace {

// Attempts at finding a free name.
constexpr int kNameAttempts = 1000;

// The suffix of a book file an import is still building.
const QString kImportSuffix = QStringLiteral(".import");

// Import files this process is building; removeUnfinished leaves them alone.
QSet<QString> &runningImports()
{
    static QSet<QString> paths;
    return paths;
}
QMutex runningImportsLock;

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
        // Registered before the file exists: a cleanup running meanwhile never takes it.
        {
            QMutexLocker lock(&runningImportsLock);
            if (runningImports().contains(candidate))
                continue;
            runningImports().insert(candidate);
        }
        QFile claim(candidate);
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        QMutexLocker lock(&runningImportsLock);
        runningImports().remove(candidate);
    }
    qCCritical(lcBook).noquote() << "ImportFiles::newPath: no free name for" << userId;
    return QString();
}

QString ImportFiles::finish(const QString &importPath, QString *error)
{
    const QString dir = QFileInfo(importPath).absolutePath();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString target =
            dir + QLatin1Char('/') + BookManager::randomName(5) + QStringLiteral(".pnb");
        if (QFileInfo::exists(target))
            continue;
        // Never over another book: a name taken meanwhile fails the rename, and the next
        // name is tried.
        QFile file(importPath);
        if (file.rename(target)) {
            QMutexLocker lock(&runningImportsLock);
            runningImports().remove(importPath);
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
    runningImports().remove(importPath);
}

void ImportFiles::removeUnfinished(qint64 userId)
{
    // Built as BookManager::newBookPath builds the paths it gives.
    const QString folder = PathUtil::booksDir() + QString::number(userId) + QLatin1Char('/');
    const QDir dir(folder);
    const QStringList left =
        dir.entryList({QStringLiteral("*") + kImportSuffix,
                       QStringLiteral("*") + kImportSuffix + QStringLiteral("-journal")},
                      QDir::Files | QDir::Hidden);
    QMutexLocker lock(&runningImportsLock);
    for (const QString &name : left) {
        QString path = folder + name;
        if (path.endsWith(QLatin1String("-journal")))
            path.chop(8);
        if (runningImports().contains(path))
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
