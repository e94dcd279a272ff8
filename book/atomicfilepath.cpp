#include "book/atomicfilepath.h"

#include "book/booklogging.h"
#include "core/settingutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file being written is named so no one takes it for the export: hidden, and ending in
// this suffix, which also lets the next start find what an export ended early left.
const QString kPartSuffix = QStringLiteral(".pnpart");
const QString kSettingsGroup = QStringLiteral("Export");
const QString kFoldersKey = QStringLiteral("partFolders");

QMutex foldersLock;

// Notes the folder in the settings, once per folder and run, before a file is written
// there: a program ended mid-write sweeps it at its next start.
void rememberFolder(const QString &folder)
{
    static QSet<QString> noted;
    QMutexLocker lock(&foldersLock);
    if (noted.contains(folder))
        return;
    QStringList folders =
        SettingUtil::value(kSettingsGroup, kFoldersKey, QStringList()).toStringList();
    if (!folders.contains(folder)) {
        folders << folder;
        SettingUtil::setValue(kSettingsGroup, kFoldersKey, folders);
    }
    noted.insert(folder);
}

} // namespace

void AtomicFilePath::removeLeftovers()
{
    QMutexLocker lock(&foldersLock);
    const QStringList folders =
        SettingUtil::value(kSettingsGroup, kFoldersKey, QStringList()).toStringList();
    QStringList kept;
    for (const QString &folder : folders) {
        bool held = false;
        const QStringList parts = QDir(folder).entryList({QStringLiteral(".*") + kPartSuffix},
                                                         QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : parts) {
            const QString path = folder + QLatin1Char('/') + name;
            // A program writing the file holds a lock on it; no lock: ended early.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                qCWarning(lcBook).noquote()
                    << "AtomicFilePath: removing what an export ended early left:" << path;
                QFile::remove(path);
            } else {
                held = true;
            }
            ::close(fd);
        }
        if (held)
            kept << folder;
    }
    if (kept != folders)
        SettingUtil::setValue(kSettingsGroup, kFoldersKey, kept);
}

AtomicFilePath::AtomicFilePath(const QString &target)
    : m_target(target)
{}

AtomicFilePath::~AtomicFilePath()
{
    if (!m_committed)
        discard();
    releaseLock();
}

bool AtomicFilePath::reserve(QString *error)
{
    QFileInfo info(m_target);
    if (info.isSymLink()) {
        // The file the link names is replaced, not the link.
        m_target = info.symLinkTarget();
        info = QFileInfo(m_target);
    }
    if (info.exists() && !info.isFile()) {
        // A device or pipe cannot be replaced by a renamed file: it is written directly.
        m_temp = m_target;
        m_direct = true;
        return true;
    }
    // Made with the mode every other file written for the author gets (as QSaveFile
    // does): an existing target's permissions, else read-write for all less the umask.
    // A temporary file's owner-only mode would stay on the export after the rename.
    struct stat existing;
    const bool replaces = ::stat(QFile::encodeName(m_target).constData(), &existing) == 0;
    const QString folder = info.absolutePath();
    rememberFolder(folder);
    int failure = EEXIST;
    for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
        const QString candidate =
            folder + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
            QString::number(QRandomGenerator::global()->generate() & 0xffffff, 36) + kPartSuffix;
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        failure = 0;
        if (replaces && ::fchmod(fd, existing.st_mode & 0777) != 0)
            failure = errno;
        // Held until the file is renamed or removed: the sweep of another start leaves it.
        // A file system without such locks leaves the file unswept, never the export undone.
        if (!failure && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            qCWarning(lcBook).noquote() << "AtomicFilePath::reserve: no lock on" << candidate
                                        << QString::fromLocal8Bit(std::strerror(errno));
        m_temp = candidate;
        m_lockFd = fd;
    }
    if (failure) {
        qCWarning(lcBook).noquote() << "AtomicFilePath::reserve:" << m_target
                                    << QString::fromLocal8Bit(std::strerror(failure));
        discard();
        m_temp.clear();
        if (error)
            *error = QStringLiteral("创建文件失败");
        return false;
    }
    return true;
}

bool AtomicFilePath::commit(QString *error)
{
    if (m_direct) {
        m_committed = true;
        return true;
    }
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray target = QFile::encodeName(m_target);
    // The bytes reach the disk before the name does, so a crash never leaves a short file
    // under the target's name.
    int failure = 0;
    const int fd = ::open(temp.constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0)
        failure = errno;
    if (fd >= 0)
        ::close(fd);
    // Replaces an older file of that name in one step; fails when the folder is gone.
    if (!failure && std::rename(temp.constData(), target.constData()) != 0)
        failure = errno;
    releaseLock();
    if (failure) {
        if (error)
            *error =
                QStringLiteral("写入文件失败: ") + QString::fromLocal8Bit(std::strerror(failure));
        discard();
        return false;
    }
    m_committed = true;
    return true;
}

void AtomicFilePath::discard()
{
    if (!m_temp.isEmpty() && !m_direct)
        QFile::remove(m_temp);
    releaseLock();
}

void AtomicFilePath::releaseLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}
