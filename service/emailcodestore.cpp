/*
 * Issues six-digit email codes for registration and password reset, and checks them when they come
 * back. issue() retires the older codes, stores the new one and delivers it within one
 * transaction; consume() later judges a code against the newest unused row. The used column ties
 * these together: a replaced, expired or spent code is marked there and is no longer found.
 * Addresses are compared exactly, so callers must pass the same form of an address each time.
 */
#include "service/emailcodestore.h"

#include "service/servicecrypto.h"
#include "service/servicedatabase.h"
#include "service/servicelog.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QSqlQuery>

// These words are stored in the rows and compared in later queries, so changing one would make
// codes already issued impossible to find.
QString EmailCodeStore::purposeName(Purpose purpose)
{
    return purpose == Purpose::Register ? QStringLiteral("register") : QStringLiteral("reset");
}

EmailCodeStore::EmailCodeStore(ServiceDatabase &db, const QString &outboxDir, IssuedHandler issued)
    : m_db(db)
    , m_outboxDir(outboxDir)
    , m_issued(std::move(issued))
{}

// Returns the code, or an empty string when any step fails.
QString EmailCodeStore::issue(const QString &email, Purpose purpose)
{
    const QString code = ServiceCrypto::newDigitCode(6);
    // The code is made first, so a failure there leaves no transaction open.
    if (code.isEmpty() || !m_db.transaction())
        return QString();
    // Older codes of the same purpose are retired before the insert, leaving one live code per
    // address and purpose. A pending reset code is untouched by a new register code.
    const bool ok =
        m_db.exec(QStringLiteral("UPDATE email_codes SET used = 1 WHERE email = ? AND purpose = ?"),
                  {email, purposeName(purpose)}) &&
        m_db.exec(
            QStringLiteral("INSERT INTO email_codes(email, code, purpose, expires_at)"
                           " VALUES(?, ?, ?, ?)"),
            {email, code, purposeName(purpose), QDateTime::currentMSecsSinceEpoch() + LIFETIME_MS});
    // A code that cannot be delivered is not issued.
    if (!ok || !deliver(email, purpose, code)) {
        // Also undoes the retiring above, so the previous code works again when the new one could
        // not be sent.
        m_db.rollback();
        return QString();
    }
    if (!m_db.commit())
        return QString();
    // Called only after the commit, so the handler hears of no code that was rolled back.
    if (m_issued)
        m_issued(email, purpose, code);
    return code;
}

// Looks only at the newest unused code for this address and purpose. Having none, because it was
// spent, replaced or never issued, gives the same Wrong as a mistyped code.
EmailCodeStore::Check EmailCodeStore::consume(const QString &email, Purpose purpose,
                                              const QString &code)
{
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("SELECT id, code, expires_at, failures FROM email_codes"
                                  " WHERE email = ? AND purpose = ? AND used = 0"
                                  " ORDER BY id DESC LIMIT 1"),
                   {email, purposeName(purpose)}) ||
        !query.next())
        return Check::Wrong;
    const qint64 id = query.value(0).toLongLong();
    // Tested before the code itself, so even the right code gives Expired when it comes too late.
    if (query.value(2).toLongLong() < QDateTime::currentMSecsSinceEpoch()) {
        m_db.exec(QStringLiteral("UPDATE email_codes SET used = 1 WHERE id = ?"), {id});
        return Check::Expired;
    }
    if (query.value(1).toString() != code) {
        // Too many wrong tries spend the code, so it cannot be guessed.
        const int failures = query.value(3).toInt() + 1;
        // Counter and used flag change in one statement. Once the count reaches MAX_FAILURES the
        // row is no longer selected, and then even the right code gives Wrong.
        m_db.exec(QStringLiteral("UPDATE email_codes SET failures = ?, used = ? WHERE id = ?"),
                  {failures, failures >= MAX_FAILURES ? 1 : 0, id});
        return Check::Wrong;
    }
    m_db.exec(QStringLiteral("UPDATE email_codes SET used = 1 WHERE id = ?"), {id});
    return Check::Accepted;
}

// Only reads, so the code can still be consumed afterwards. The purpose is not a filter but a
// result; the pointer may be null and is left alone when no code is found.
QString EmailCodeStore::latest(const QString &email, QString *purpose)
{
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("SELECT code, purpose FROM email_codes"
                                  " WHERE email = ? AND used = 0 ORDER BY id DESC LIMIT 1"),
                   {email}) ||
        !query.next())
        return QString();
    if (purpose)
        *purpose = query.value(1).toString();
    return query.value(0).toString();
}

bool EmailCodeStore::deliver(const QString &email, Purpose purpose, const QString &code)
{
    // Without an outbox folder delivery counts as done, and the code is passed on only by the
    // return value of issue() and its handler.
    if (m_outboxDir.isEmpty())
        return true;
    if (!QDir().mkpath(m_outboxDir)) {
        qCWarning(lcService) << "EmailCodeStore::deliver: cannot create the outbox folder";
        return false;
    }
    // One message per file, named so that a listing sorts by time; the address
    // is not part of the name (it may hold characters a file name cannot).
    const QString name =
        QStringLiteral("%1-%2.txt")
            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")),
                 ServiceCrypto::sha256Hex(email.toUtf8()).left(8));
    // QSaveFile writes to a temporary file and puts it in place on commit, so whoever watches the
    // folder does not pick up half a message.
    QSaveFile file(QDir(m_outboxDir).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcService) << "EmailCodeStore::deliver: cannot write to the outbox";
        return false;
    }
    const QString text = QStringLiteral("To: %1\nSubject: Pennora %2\n\n%3: %4\n")
                             .arg(email,
                                  purpose == Purpose::Register ? QStringLiteral("注册验证码")
                                                               : QStringLiteral("重置密码验证码"),
                                  QStringLiteral("验证码"), code);
    file.write(text.toUtf8());
    // Reports errors from the write above as well, which is why that call's result is not looked
    // at. Returning false here makes issue() roll back.
    if (!file.commit()) {
        qCWarning(lcService) << "EmailCodeStore::deliver: cannot write to the outbox";
        return false;
    }
    return true;
}
