/*
 * Each login code is a row of scan_codes that moves on when its state text is rewritten. scan()
 * and confirm() ask state() first, so age and order are judged in one place, against the
 * created_at that issue() sets once.
 */
#include "service/scanloginstore.h"

#include "service/servicecrypto.h"
#include "service/servicedatabase.h"

#include <QDateTime>
#include <QSqlQuery>

ScanLoginStore::ScanLoginStore(ServiceDatabase &db)
    : m_db(db)
{}

QString ScanLoginStore::issue()
{
    // 18 bytes make exactly 24 Base64 characters, so the code carries no "=" padding.
    const QByteArray bytes = ServiceCrypto::randomBytes(18);
    if (bytes.isEmpty())
        return QString();
    const QString code = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Old codes are of no use to anyone.
    m_db.exec(QStringLiteral("DELETE FROM scan_codes WHERE created_at < ?"), {now - LIFETIME_MS});
    if (!m_db.exec(
            QStringLiteral("INSERT INTO scan_codes(code, state, created_at) VALUES(?, 'new', ?)"),
            {code, now}))
        return QString();
    return code;
}

ScanLoginStore::State ScanLoginStore::state(const QString &code, qint64 *userId)
{
    QSqlQuery query(m_db.db());
    if (code.isEmpty() ||
        !m_db.exec(query,
                   QStringLiteral("SELECT state, user_id FROM scan_codes"
                                  " WHERE code = ? AND created_at >= ?"),
                   {code, QDateTime::currentMSecsSinceEpoch() - LIFETIME_MS}) ||
        !query.next())
        return State::Unknown;
    // Set before the state is judged: a new code gives the column's default 0, a spent one its
    // user along with Unknown. On the return above it stays untouched.
    if (userId)
        *userId = query.value(1).toLongLong();
    const QString state = query.value(0).toString();
    if (state == QLatin1String("new"))
        return State::New;
    if (state == QLatin1String("scanned"))
        return State::Scanned;
    if (state == QLatin1String("confirmed"))
        return State::Confirmed;
    return State::Unknown;
}

bool ScanLoginStore::scan(const QString &code, qint64 userId)
{
    // A second scan fails here, so the code stays bound to the first user.
    if (state(code) != State::New)
        return false;
    return m_db.exec(
        QStringLiteral("UPDATE scan_codes SET state = 'scanned', user_id = ? WHERE code = ?"),
        {userId, code});
}

bool ScanLoginStore::confirm(const QString &code)
{
    if (state(code) != State::Scanned)
        return false;
    return m_db.exec(QStringLiteral("UPDATE scan_codes SET state = 'confirmed' WHERE code = ?"),
                     {code});
}

void ScanLoginStore::spend(const QString &code)
{
    // The row stays until issue() deletes it by age; state() reads 'spent' as Unknown.
    m_db.exec(QStringLiteral("UPDATE scan_codes SET state = 'spent' WHERE code = ?"), {code});
}
