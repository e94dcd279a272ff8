#include "service/userstore.h"

#include "service/cloudstore.h"
#include "service/servicecrypto.h"
#include "service/servicedatabase.h"
#include "service/servicelog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

enum class Kind
{
    Text,
    Bool,
    Integer
};

struct Field
{
    const char *key;    // wire key
    const char *column; // column of users
    Kind kind;
    bool isPrivate; // only in the user's own record
};

const Field FIELDS[] = {
    {"name", "name", Kind::Text, false},
    {"sex", "sex", Kind::Bool, false},
    {"sign", "sign", Kind::Text, false},
    {"userImgUrl", "user_img_url", Kind::Text, false},
    {"QQ", "qq", Kind::Text, false},
    {"weiXin", "weixin", Kind::Text, false},
    {"vipOverDate", "vip_over_date", Kind::Integer, false},
    {"experience", "experience", Kind::Integer, false},
    {"allCount", "all_count", Kind::Integer, false},
    {"dayCount", "day_count", Kind::Integer, false},
    {"dayCountDate", "day_count_date", Kind::Integer, false},
    {"useTime", "use_time", Kind::Integer, false},
    {"bindEmail", "email", Kind::Text, true},
    {"bindQQ", "bind_qq", Kind::Bool, true},
    {"banned", "banned", Kind::Bool, true},
    {"bannedMsg", "banned_msg", Kind::Text, true},
    {"coinCount", "coin_count", Kind::Integer, true},
    {"tokenCoinCount", "token_coin_count", Kind::Integer, true},
    {"maxCapacity", "max_capacity", Kind::Integer, true},
};

QJsonValue toJson(const QVariant &value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return value.isNull() ? QString() : value.toString();
    case Kind::Bool:
        return value.toLongLong() != 0;
    case Kind::Integer:
        return value.toLongLong();
    }
    return QJsonValue();
}

// Qt binds a null QString as SQL NULL; these columns hold '' instead.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant fromJson(const QJsonValue &value, const Field &field)
{
    switch (field.kind) {
    case Kind::Text:
        if (qstrcmp(field.key, "bindEmail") == 0) {
            const QString email = UserStore::normaliseEmail(value.toString());
            return email.isEmpty() ? QVariant() : QVariant(email);
        }
        return notNull(value.toString());
    case Kind::Bool:
        return value.toBool() ? 1 : 0;
    case Kind::Integer:
        return value.toInteger();
    }
    return QVariant();
}

} // namespace

UserStore::UserStore(ServiceDatabase &db)
    : m_db(db)
{}

QString UserStore::normaliseEmail(const QString &email)
{
    return email.trimmed().toLower();
}

QString UserStore::passwordDigest(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

qint64 UserStore::create(const QString &email, const QString &passwordDigest, const QString &name)
{
    const QString normalised = normaliseEmail(email);
    const QString hash =
        passwordDigest.isEmpty() ? QString() : ServiceCrypto::hashSecret(passwordDigest);
    if (!passwordDigest.isEmpty() && hash.isEmpty())
        return 0;
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("INSERT INTO users(email, pwd_hash, name, created_at)"
                                  " VALUES(?, ?, ?, ?)"),
                   {normalised.isEmpty() ? QVariant() : QVariant(normalised), notNull(hash),
                    notNull(name), QDateTime::currentMSecsSinceEpoch()}))
        return 0;
    return query.lastInsertId().toLongLong();
}

bool UserStore::update(qint64 id, const QJsonObject &fields)
{
    QStringList sets;
    QVariantList values;
    for (const Field &field : FIELDS) {
        const QString key = QString::fromLatin1(field.key);
        if (!fields.contains(key))
            continue;
        sets.append(QString::fromLatin1(field.column) + QStringLiteral(" = ?"));
        values.append(fromJson(fields.value(key), field));
    }
    if (sets.isEmpty())
        return true;
    values.append(id);
    return m_db.exec(
        QStringLiteral("UPDATE users SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))),
        values);
}

bool UserStore::setPasswordDigest(qint64 id, const QString &passwordDigest)
{
    const QString hash = ServiceCrypto::hashSecret(passwordDigest);
    if (hash.isEmpty())
        return false;
    return m_db.exec(QStringLiteral("UPDATE users SET pwd_hash = ? WHERE id = ?"), {hash, id});
}

bool UserStore::requestLogoff(qint64 id)
{
    return m_db.exec(QStringLiteral("UPDATE users SET logoff_requested_at = ? WHERE id = ?"),
                     {QDateTime::currentMSecsSinceEpoch(), id});
}

bool UserStore::exists(qint64 id)
{
    return m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {id}).isValid();
}

qint64 UserStore::idByEmail(const QString &email)
{
    const QString normalised = normaliseEmail(email);
    if (normalised.isEmpty())
        return 0;
    return m_db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {normalised})
        .toLongLong();
}

qint64 UserStore::checkLogin(const QString &email, const QString &passwordDigest)
{
    const QString normalised = normaliseEmail(email);
    if (normalised.isEmpty() || passwordDigest.isEmpty())
        return 0;
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query, QStringLiteral("SELECT id, pwd_hash FROM users WHERE email = ?"),
                   {normalised}) ||
        !query.next())
        return 0;
    const qint64 id = query.value(0).toLongLong();
    return ServiceCrypto::verifySecret(passwordDigest, query.value(1).toString()) ? id : 0;
}

QJsonObject UserStore::userJson(qint64 id, bool self)
{
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query, QStringLiteral("SELECT * FROM users WHERE id = ?"), {id}) ||
        !query.next())
        return QJsonObject();
    return userJson(query.record(), self);
}

QJsonObject UserStore::userJson(const QSqlRecord &record, bool self)
{
    const qint64 id = record.value(QStringLiteral("id")).toLongLong();
    QJsonObject user;
    user.insert(QStringLiteral("id"), id);
    for (const Field &field : FIELDS) {
        if (field.isPrivate && !self)
            continue;
        user.insert(QString::fromLatin1(field.key),
                    toJson(record.value(QString::fromLatin1(field.column)), field.kind));
    }
    if (self) {
        // Cloud storage in use: everything stored for the user's cloud copies.
        user.insert(QStringLiteral("usedCapacity"), CloudStore::usedCapacity(m_db, id));
    }
    user.insert(QStringLiteral("online"), m_isOnline ? m_isOnline(id) : false);
    return user;
}

bool UserStore::spendCoins(qint64 id, qint64 amount)
{
    if (amount <= 0)
        return true;
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("SELECT token_coin_count, coin_count FROM users WHERE id = ?"),
                   {id}) ||
        !query.next())
        return false;
    const qint64 tokens = qMax<qint64>(0, query.value(0).toLongLong());
    const qint64 coins = qMax<qint64>(0, query.value(1).toLongLong());
    if (tokens + coins < amount)
        return false;
    const qint64 fromTokens = qMin(tokens, amount);
    return m_db.exec(QStringLiteral("UPDATE users SET token_coin_count = token_coin_count - ?,"
                                    " coin_count = coin_count - ? WHERE id = ?"),
                     {fromTokens, amount - fromTokens, id});
}

qint64 UserStore::reward(qint64 id, qint64 tokenCoins, qint64 experience)
{
    const qint64 before =
        m_db.scalar(QStringLiteral("SELECT experience FROM users WHERE id = ?"), {id}).toLongLong();
    const qint64 after = qMax<qint64>(0, before + experience);
    if (!m_db.exec(QStringLiteral("UPDATE users SET token_coin_count = token_coin_count + ?,"
                                  " experience = ? WHERE id = ?"),
                   {qMax<qint64>(0, tokenCoins), after, id}))
        return 0;
    return after - before;
}

bool UserStore::isBanned(qint64 id)
{
    return m_db.scalar(QStringLiteral("SELECT banned FROM users WHERE id = ?"), {id})
               .toLongLong() != 0;
}
