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
    // Account ids are numbered as real accounts are, from 100001: the program
    // takes peers up to 10000 for system senders, and its add-friend prompt
    // wants 6 to 10 digits. Accounts of an older data file keep their ids.
    "INSERT INTO sqlite_sequence(name, seq) SELECT 'users', 100000"
    " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'users')",
    "UPDATE sqlite_sequence SET seq = 100000 WHERE name = 'users' AND seq < 100000",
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
    // Writing records as the client uploads them; (user, client id, time) once only.
    "CREATE TABLE IF NOT EXISTS day_records ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL,"
    " client_id INTEGER NOT NULL,"
    " create_at INTEGER NOT NULL,"
    " count INTEGER NOT NULL,"
    " use_time INTEGER NOT NULL,"
    " is_black_home INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(user_id, client_id, create_at))",
    "CREATE INDEX IF NOT EXISTS day_records_user ON day_records(user_id, create_at)",
    // Words per user and local day (day = start of the day in ms), kept with
    // the records in one transaction so that a ranking reads an index.
    "CREATE TABLE IF NOT EXISTS day_totals ("
    " user_id INTEGER NOT NULL,"
    " day INTEGER NOT NULL,"
    " count INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, day))",
    "CREATE INDEX IF NOT EXISTS day_totals_rank ON day_totals(day, count DESC, user_id)",
    "CREATE INDEX IF NOT EXISTS users_all_count ON users(all_count DESC)",
    "CREATE INDEX IF NOT EXISTS users_experience ON users(experience DESC)",
    "CREATE TABLE IF NOT EXISTS sign_ins ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL UNIQUE,"
    " day_count INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tasks ("
    " id INTEGER PRIMARY KEY,"
    " task_name TEXT NOT NULL,"
    " coin_count INTEGER NOT NULL,"
    " exp INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " goal INTEGER NOT NULL DEFAULT 0)",
    "INSERT OR IGNORE INTO tasks VALUES(1, '每日签到', 1, 10, 'signIn', 0)",
    "INSERT OR IGNORE INTO tasks VALUES(2, '今日码字1000字', 1, 20, 'words', 1000)",
    "INSERT OR IGNORE INTO tasks VALUES(3, '今日码字5000字', 2, 50, 'words', 5000)",
    "CREATE TABLE IF NOT EXISTS task_done ("
    " task_id INTEGER NOT NULL,"
    " user_id INTEGER NOT NULL,"
    " finished_at INTEGER NOT NULL,"
    " PRIMARY KEY(task_id, user_id))",
    "CREATE TABLE IF NOT EXISTS follows ("
    " user_id INTEGER NOT NULL,"
    " follow_user_id INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, follow_user_id))",
    "CREATE INDEX IF NOT EXISTS follows_followed ON follows(follow_user_id)",
    "CREATE TABLE IF NOT EXISTS user_lives ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " created_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS user_lives_user ON user_lives(user_id, id)",
    "CREATE TABLE IF NOT EXISTS chats ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " from_id INTEGER NOT NULL,"
    " to_id INTEGER NOT NULL,"
    " type INTEGER NOT NULL,"
    " content TEXT NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " delivered INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS chats_waiting ON chats(to_id, delivered)",
    // user_id 0 with is_send_all: a notice to every user.
    "CREATE TABLE IF NOT EXISTS notices ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL,"
    " msg TEXT NOT NULL,"
    " is_send_all INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS notices_user ON notices(user_id, created_at)",
    // Room numbers start at 100000: the join dialog takes 6 to 10 digits.
    "CREATE TABLE IF NOT EXISTS pk_rooms ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " owner_id INTEGER NOT NULL,"
    " pk_type INTEGER NOT NULL,"
    " pk_count INTEGER NOT NULL,"
    " pk_msg TEXT NOT NULL DEFAULT '',"
    " is_lock INTEGER NOT NULL DEFAULT 0,"
    " password TEXT NOT NULL DEFAULT '',"
    " max_len INTEGER NOT NULL,"
    " can_chat INTEGER NOT NULL DEFAULT 1,"
    " equipment_limit INTEGER NOT NULL DEFAULT 0,"
    " is_start INTEGER NOT NULL DEFAULT 0,"
    " start_time INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL)",
    "INSERT INTO sqlite_sequence(name, seq) SELECT 'pk_rooms', 99999"
    " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'pk_rooms')",
    // A user is in one room at most; seq keeps the order of joining.
    "CREATE TABLE IF NOT EXISTS pk_members ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " room_id INTEGER NOT NULL,"
    " user_id INTEGER NOT NULL UNIQUE,"
    " is_ready INTEGER NOT NULL DEFAULT 0,"
    " count INTEGER NOT NULL DEFAULT 0,"
    " words INTEGER NOT NULL DEFAULT 0,"
    " use_time INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS pk_members_room ON pk_members(room_id, seq)",
    // The removal (a kick or the room closing) of a member whose competition
    // channel was down at the time: its frame, sent when the channel is back.
    "CREATE TABLE IF NOT EXISTS pk_missed ("
    " user_id INTEGER PRIMARY KEY,"
    " type INTEGER NOT NULL,"
    " msg TEXT NOT NULL,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS files ("
    " sha TEXT PRIMARY KEY,"
    " bytes BLOB NOT NULL)",
    // The cloud copies of books. Times are the client's (ms) except created_at
    // and the deletion times; kind 0 is an ordinary volume, 1 related material, 2 the
    // outline (-1 and -2 on the wire). A chapter's text is its transfer form; NULL
    // until one is uploaded. md5, text time and length change only with a text.
    "CREATE TABLE IF NOT EXISTS cloud_books ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL,"
    " book_name TEXT NOT NULL DEFAULT '',"
    " grp TEXT NOT NULL DEFAULT '',"
    " introduction TEXT NOT NULL DEFAULT '',"
    " progress TEXT NOT NULL DEFAULT '',"
    " img TEXT NOT NULL DEFAULT '',"
    " img_md5 TEXT NOT NULL DEFAULT '',"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL DEFAULT 0,"
    " last_deleted_at INTEGER NOT NULL DEFAULT 0,"
    " deleted INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS cloud_books_user ON cloud_books(user_id, deleted)",
    "CREATE TABLE IF NOT EXISTS cloud_subs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " book_id INTEGER NOT NULL,"
    " kind INTEGER NOT NULL DEFAULT 0,"
    " name TEXT NOT NULL DEFAULT '',"
    " position INTEGER NOT NULL DEFAULT 0,"
    " ord INTEGER NOT NULL DEFAULT 0,"
    " updated_at INTEGER NOT NULL DEFAULT 0,"
    " deleted INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS cloud_subs_book ON cloud_subs(book_id, deleted)",
    "CREATE TABLE IF NOT EXISTS cloud_chaps ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " book_id INTEGER NOT NULL,"
    " sub_id INTEGER NOT NULL,"
    " name TEXT NOT NULL DEFAULT '',"
    " length INTEGER NOT NULL DEFAULT 0,"
    " md5 TEXT NOT NULL DEFAULT '',"
    " position INTEGER NOT NULL DEFAULT 0,"
    " selection INTEGER NOT NULL DEFAULT 0,"
    " ord INTEGER NOT NULL DEFAULT 0,"
    " updated_at INTEGER NOT NULL DEFAULT 0,"
    " text_updated_at INTEGER NOT NULL DEFAULT 0,"
    " text TEXT,"
    " text_bytes INTEGER NOT NULL DEFAULT 0,"
    " deleted INTEGER NOT NULL DEFAULT 0,"
    " deleted_at INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS cloud_chaps_book ON cloud_chaps(book_id, deleted)",
    "CREATE INDEX IF NOT EXISTS cloud_chaps_sub ON cloud_chaps(sub_id, deleted, ord)",
    // The storage count reads sizes and names from here, not from rows whose texts lie
    // between them and the row's start.
    "CREATE INDEX IF NOT EXISTS cloud_chaps_usage ON cloud_chaps(book_id, deleted, text_bytes, "
    "name)",
    // Texts replaced by a newer upload, newest kept per chapter.
    "CREATE TABLE IF NOT EXISTS cloud_chap_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " chap_id INTEGER NOT NULL,"
    " md5 TEXT NOT NULL,"
    " length INTEGER NOT NULL,"
    " text_updated_at INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " replaced_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS cloud_chap_history_chap ON cloud_chap_history(chap_id, id)",
};

// Columns added after the first data files were written: an older file gets them when it
// is opened, and keeps everything it holds.
const struct
{
    const char *table;
    const char *column;
    const char *definition;
} ADDED_COLUMNS[] = {
    // The key a client sent with a record it made, so that sending it again finds it.
    {"cloud_subs", "local_key", "TEXT"},
    {"cloud_chaps", "local_key", "TEXT"},
    // When the service deleted the chapter (its own clock); 0 for one deleted before.
    {"cloud_chaps", "deleted_at", "INTEGER NOT NULL DEFAULT 0"},
    // The key a client sent with a book new to the cloud, so that sending it again finds it.
    {"cloud_books", "local_key", "TEXT"},
    // The digest of the text a chapter record was last sent with, which may not have come:
    // a new record sent again unchanged after the other computer deleted it is known by it.
    {"cloud_chaps", "sent_md5", "TEXT"},
    // The key of the record on the computer that last wrote it (its record, its text): a
    // deletion from that computer deletes what it wrote itself, also when the answer to its
    // upload was lost and it never heard what the cloud stored.
    {"cloud_subs", "written_key", "TEXT"},
    {"cloud_chaps", "written_key", "TEXT"},
    {"cloud_chaps", "text_written_key", "TEXT"},
};

// The statements that need the added columns.
const char *const AFTER_ADDED_COLUMNS[] = {
    // Whole, not partial: the planner then takes it over the book's index for a key.
    "CREATE INDEX IF NOT EXISTS cloud_subs_key ON cloud_subs(book_id, local_key, deleted)",
    "CREATE INDEX IF NOT EXISTS cloud_chaps_key ON cloud_chaps(book_id, local_key, deleted)",
    "CREATE INDEX IF NOT EXISTS cloud_books_key ON cloud_books(user_id, local_key, deleted)",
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
    const QString name = file.isEmpty() ? QStringLiteral(":memory:") : file;
    if (!database.open()) {
        *error = QStringLiteral("cannot open %1: %2").arg(name, database.lastError().text());
        qCWarning(lcService).noquote() << "ServiceDatabase::open:" << *error;
        return false;
    }
    if (!file.isEmpty()) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    QString reason;
    if (!createSchema(&reason)) {
        // A full disk or a folder that cannot be written ends up here: say which file and why.
        *error = QStringLiteral("cannot create the tables in %1: %2").arg(name, reason);
        qCWarning(lcService).noquote() << "ServiceDatabase::open:" << *error;
        return false;
    }
    return true;
}

QSqlDatabase ServiceDatabase::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool ServiceDatabase::createSchema(QString *error)
{
    // The driver's words say why (a full disk, a file that cannot be written).
    const auto reason = [](const QSqlError &sqlError) {
        const QString text = sqlError.text().trimmed();
        return text.isEmpty() ? QStringLiteral("unknown database error") : text;
    };
    if (!transaction()) {
        *error = reason(db().lastError());
        return false;
    }
    for (const char *sql : SCHEMA) {
        QSqlQuery query(db());
        if (!exec(query, QString::fromUtf8(sql))) {
            *error = reason(query.lastError());
            rollback();
            return false;
        }
    }
    if (!addColumns(error)) {
        rollback();
        return false;
    }
    if (!db().commit()) {
        *error = reason(db().lastError());
        rollback();
        return false;
    }
    return true;
}

bool ServiceDatabase::addColumns(QString *error)
{
    for (const auto &added : ADDED_COLUMNS) {
        QSqlQuery columns(db());
        if (!exec(columns,
                  QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(added.table)))) {
            *error = columns.lastError().text();
            return false;
        }
        bool present = false;
        while (columns.next())
            present = present || columns.value(1).toString() == QLatin1String(added.column);
        if (present)
            continue;
        QSqlQuery alter(db());
        if (!exec(alter, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                             .arg(QLatin1String(added.table), QLatin1String(added.column),
                                  QLatin1String(added.definition)))) {
            *error = alter.lastError().text();
            return false;
        }
        qCInfo(lcService) << "ServiceDatabase: added" << added.table << added.column;
    }
    for (const char *sql : AFTER_ADDED_COLUMNS) {
        QSqlQuery query(db());
        if (!exec(query, QString::fromUtf8(sql))) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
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
