// Picture helpers of Utils that need nothing beyond Qt: the cache-file digest,
// the image cache folder, JPEG encoding and writing a new file safely.

#include "core/utils.h"

#include "core/pathutil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

QString Utils::md5(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString Utils::imageCacheDir()
{
    const QString dir = PathUtil::cacheDir() + QStringLiteral("img/");
    QDir().mkpath(dir);
    return dir;
}

QByteArray Utils::pixmapToJpeg(const QPixmap &pixmap)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "jpg", 80))
        return QByteArray();
    return bytes;
}

bool Utils::saveNewFile(const QString &path, const QByteArray &data)
{
    if (QFileInfo::exists(path))
        return false;
    // Written beside the target so the rename stays on one file system.
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX.part"));
    if (!temporary.open())
        return false;
    if (temporary.write(data) != data.size() || !temporary.flush())
        return false;
    temporary.close();
    // QFile::rename never replaces an existing file: a picture that another
    // download wrote meanwhile stays as it is, and ours is dropped.
    if (!QFile::rename(temporary.fileName(), path))
        return false;
    temporary.setAutoRemove(false);
    return true;
}
