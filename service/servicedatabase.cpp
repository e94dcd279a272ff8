#include "service/servicedatabase.h"

#include "service/servicelog.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QAtomicInt g_connectionCount;

const char *const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " email TEXT UNIQUE,"
    " pwd_hash TEXT NOT NULL DEFAULT '',"
    " name TEXT NOT NULL DEFAULT '',"
    " sex INTEGER NOT NULL DEFAULT 0,"
    " sign TEXT NOT NULL DEFAULT '',"
    " user_img_url TEXT NOT NULL DEFAULT '',"
    " qq TEXT NOT NULL DEFAULT '',"
    " weixin TEXT NOT NULL DEFAULT '',"
    " bind_qq INTEGER NOT NULL DEFAULT 0,"
    " banned INTEGER NOT NULL DEFAULT 0,"
    " banned_msg TEXT NOT NULL DEFAULT '',"
    " coin_count INTEGER NOT NULL DEFAULT 0,"
    " token_coin_count INTEGER NOT NULL DEFAULT 0,"
    " experience INTEGER NOT NULL DEFAULT 0,"
    " all_count INTEGER NOT NULL DEFAULT 0,"
    " day_count INTEGER NOT NULL DEFAULT 0,"
    " day_count_date INTEGER NOT NULL DEFAULT 0,"
    " use_time INTEGER NOT NULL DEFAULT 0,"
    " vip_over_date INTEGER NOT NULL DEFAULT 0,"
    " max_capacity INTEGER NOT NULL DEFAULT 10485760,"
    " logoff_requested_at INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " token_sha256 TEXT PRIMARY KEY,"
    " user_id INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id)",
    "CREATE TABLE IF NOT EXISTS email_codes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " email TEXT NOT NULL,"
    " code TEXT NOT NULL,"
    " purpose TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL,"
    " failures INTEGER NOT NULL DEFAULT 0,"
    " used INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS email_codes_email ON email_codes(email)",
    "CREATE TABLE IF NOT EXISTS scan_codes ("
    " code TEXT PRIMARY KEY,"
    " state TEXT NOT NULL,"
    " user_id INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS app_msgs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE,"
    " value TEXT NOT NULL DEFAULT '',"
    " add_text TEXT NOT NULL DEFAULT '',"
    " add_text2 TEXT NOT NULL DEFAULT '')",
    "INSERT OR IGNORE INTO app_msgs(name, value) VALUES('window_version', '11100')",
};

} // namespace

ServiceDatabase::ServiceDatabase()
    : m_connection(
          QStringLiteral("pennora-service-%1").arg(g_connectionCount.fetchAndAddRelaxed(1)))
{}

ServiceDatabase::~ServiceDatabase()
{
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ServiceDatabase::open(const QString &file, QString *error)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    database.setDatabaseName(file.isEmpty() ? QStringLiteral(":memory:") : file);
    if (!database.open()) {
        *error = QStringLiteral("cannot open %1: %2").arg(file, database.lastError().text());
        return false;
    }
    if (!file.isEmpty()) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    return createSchema(error);
}

QSqlDatabase ServiceDatabase::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool ServiceDatabase::createSchema(QString *error)
{
    if (!transaction()) {
        *error = QStringLiteral("cannot start the schema transaction");
        return false;
    }
    for (const char *sql : SCHEMA) {
        if (!exec(QString::fromLatin1(sql))) {
            rollback();
            *error = QStringLiteral("cannot create the schema");
            return false;
        }
    }
    return commit();
}

bool ServiceDatabase::exec(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql)) {
        qCWarning(lcService) << "ServiceDatabase::exec: prepare failed:" << sql
                             << query.lastError().text();
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcService) << "ServiceDatabase::exec: failed:" << sql << query.lastError().text();
        return false;
    }
    return true;
}

bool ServiceDatabase::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db());
    return exec(query, sql, values);
}

QVariant ServiceDatabase::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db());
    if (exec(query, sql, values) && query.next())
        return query.value(0);
    return QVariant();
}

bool ServiceDatabase::transaction()
{
    return db().transaction();
}

bool ServiceDatabase::commit()
{
    if (db().commit())
        return true;
    qCWarning(lcService) << "ServiceDatabase::commit:" << db().lastError().text();
    rollback();
    return false;
}

void ServiceDatabase::rollback()
{
    db().rollback();
}
