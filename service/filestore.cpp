/*
 * Keeps uploaded pictures as database rows keyed by the SHA-256 of their bytes, so a picture's
 * path follows from its content. Reading and removal turn the path back into that hash through
 * shaOf, and text of another shape never reaches the table. A row goes only when a caller asks and
 * no user's avatar URL still ends in its path.
 */
#include "service/filestore.h"

#include "service/servicecrypto.h"
#include "service/servicedatabase.h"

#include <QRegularExpression>
#include <QSqlQuery>

FileStore::FileStore(ServiceDatabase &db)
    : m_db(db)
{}

bool FileStore::isJpeg(const QByteArray &bytes)
{
    return bytes.size() > 3 && bytes.startsWith("\xFF\xD8\xFF");
}

QString FileStore::putJpeg(const QByteArray &bytes)
{
    if (!isJpeg(bytes) || bytes.size() > MAX_BYTES)
        return QString();
    const QString sha = ServiceCrypto::sha256Hex(bytes);
    // The same bytes give the same path, so a repeated upload that meets the existing key is
    // ignored and still succeeds.
    if (!m_db.exec(QStringLiteral("INSERT OR IGNORE INTO files(sha, bytes) VALUES(?, ?)"),
                   {sha, bytes}))
        return QString();
    return QStringLiteral("files/%1.jpg").arg(sha);
}

namespace {

// The SHA-256 a path or URL made by putJpeg names; empty for anything else.
QString shaOf(const QString &path, bool whole)
{
    // The first pattern takes the bare path alone, the second also a full URL that ends in it.
    static const QRegularExpression exact(QStringLiteral("^files/([0-9a-f]{64})\\.jpg$"));
    static const QRegularExpression tail(QStringLiteral("(?:^|/)files/([0-9a-f]{64})\\.jpg$"));
    const QRegularExpressionMatch match = (whole ? exact : tail).match(path);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

bool FileStore::get(const QString &path, QByteArray *bytes)
{
    const QString sha = shaOf(path, true);
    if (sha.isEmpty())
        return false;
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query, QStringLiteral("SELECT bytes FROM files WHERE sha = ?"), {sha}) ||
        !query.next())
        return false;
    *bytes = query.value(0).toByteArray();
    return true;
}

// The check for users and the delete are one statement, so no avatar can be set between them. The
// hash is plain hex and adds no wildcard to the LIKE pattern.
bool FileStore::dropUnused(const QString &url)
{
    const QString sha = shaOf(url, false);
    if (sha.isEmpty())
        return true;
    // Avatars are kept as whole URLs, whatever address the service had then.
    return m_db.exec(QStringLiteral("DELETE FROM files WHERE sha = ? AND NOT EXISTS"
                                    " (SELECT 1 FROM users WHERE user_img_url LIKE ?)"),
                     {sha, QStringLiteral("%files/%1.jpg").arg(sha)});
}
