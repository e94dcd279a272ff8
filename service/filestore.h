#pragma once

#include <QByteArray>
#include <QString>

class ServiceDatabase;

// Pictures users upload (avatars), kept by their SHA-256 and served
// without login at "files/<sha>.jpg"; a picture no user shows any more is
// removed (dropUnused).
class FileStore
{
public:
    explicit FileStore(ServiceDatabase &db);

    // Stores JPEG bytes; returns the file's path ("files/<sha>.jpg"), empty on failure.
    QString putJpeg(const QByteArray &bytes);
    // The bytes of a path made by putJpeg; false when there is no such file.
    bool get(const QString &path, QByteArray *bytes);
    // Removes the picture a URL (or path) made by putJpeg names when no user's
    // avatar refers to it any more. True when nothing failed (also for a URL
    // that names no picture).
    bool dropUnused(const QString &url);

    static bool isJpeg(const QByteArray &bytes);
    static constexpr int MAX_BYTES = 2 * 1024 * 1024;

private:
    ServiceDatabase &m_db;
};
