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
    if (!m_db.exec(QStringLiteral("INSERT OR IGNORE INTO files(sha, bytes) VALUES(?, ?)"),
                   {sha, bytes}))
        return QString();
    return QStringLiteral("files/%1.jpg").arg(sha);
}

bool FileStore::get(const QString &path, QByteArray *bytes)
{
    static const QRegularExpression pattern(QStringLiteral("^files/([0-9a-f]{64})\\.jpg$"));
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return false;
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query, QStringLiteral("SELECT bytes FROM files WHERE sha = ?"),
                   {match.captured(1)}) ||
        !query.next())
        return false;
    *bytes = query.value(0).toByteArray();
    return true;
}
