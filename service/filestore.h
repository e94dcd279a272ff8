#pragma once

#include <QByteArray>
#include <QString>

class ServiceDatabase;

// Pictures users upload (avatars), kept by their SHA-256 and served
// without login at "files/<sha>.jpg".
class FileStore
{
public:
    explicit FileStore(ServiceDatabase &db);

    // Stores JPEG bytes; returns the file's path ("files/<sha>.jpg"), empty on failure.
    QString putJpeg(const QByteArray &bytes);
    // The bytes of a path made by putJpeg; false when there is no such file.
    bool get(const QString &path, QByteArray *bytes);

    static bool isJpeg(const QByteArray &bytes);
    static constexpr int MAX_BYTES = 2 * 1024 * 1024;

private:
    ServiceDatabase &m_db;
};
