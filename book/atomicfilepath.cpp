#include "book/atomicfilepath.h"

#include "book/booklogging.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AtomicFilePath::AtomicFilePath(const QString &target)
    : m_target(target)
{}

AtomicFilePath::~AtomicFilePath()
{
    if (!m_committed)
        discard();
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
    int failure = EEXIST;
    for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
        const QString candidate =
            m_target + QLatin1Char('.') +
            QString::number(QRandomGenerator::global()->generate() & 0xffffff, 36);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        failure = 0;
        if (replaces && ::fchmod(fd, existing.st_mode & 0777) != 0)
            failure = errno;
        ::close(fd);
        m_temp = candidate;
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
}
