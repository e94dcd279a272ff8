/*
 * Wraps libcrypto's random generator and PBKDF2, and Qt's SHA-256, for the service's tokens, codes
 * and stored secrets. Failure travels as an empty value: randomBytes() and pbkdf2() return an
 * empty array, and the functions built on them an empty string, which callers must check before
 * using the result. hashSecret() writes all that verifySecret() needs into one string, so the two
 * must agree on its layout.
 */
#include "service/servicecrypto.h"

#include "service/servicelog.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const int SALT_BYTES = 16;
const int HASH_BYTES = 32;
const QString SCHEME = QStringLiteral("pbkdf2-sha256");

// Lengths are passed explicitly, so zero bytes in the salt or the secret count like any others.
QByteArray pbkdf2(const QByteArray &secret, const QByteArray &salt, int iterations)
{
    QByteArray out(HASH_BYTES, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), HASH_BYTES,
                                     reinterpret_cast<unsigned char *>(out.data()));
    return ok == 1 ? out : QByteArray();
}

} // namespace

// A count of 0 also gives an empty array, which callers take for a failure.
QByteArray ServiceCrypto::randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1) {
        qCCritical(lcService) << "ServiceCrypto::randomBytes: the random generator failed";
        return QByteArray();
    }
    return bytes;
}

QString ServiceCrypto::newToken()
{
    // 32 bytes give 43 characters once the padding is dropped.
    const QByteArray bytes = randomBytes(32);
    if (bytes.isEmpty())
        return QString();
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString ServiceCrypto::newDigitCode(int digits)
{
    QString code;
    // Bytes come 16 at a time, and another batch is drawn if rejected ones leave the code short.
    while (code.size() < digits) {
        const QByteArray bytes = randomBytes(16);
        if (bytes.isEmpty())
            return QString();
        for (char c : bytes) {
            const auto value = static_cast<unsigned char>(c);
            // Below 250 each digit has 25 byte values, 137 giving '7' for example; 250 to 255
            // would favour 0 to 5.
            if (value < 250 && code.size() < digits) // 250 = 25 * 10: no bias
                code.append(QChar(u'0' + value % 10));
        }
    }
    return code;
}

QString ServiceCrypto::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString ServiceCrypto::hashLabel(const QString &secret)
{
    // Unsalted, so equal secrets give equal labels; 16 of the 64 hex digits are kept.
    return QStringLiteral("sha256:") + sha256Hex(secret.toUtf8()).left(16);
}

int ServiceCrypto::defaultIterations()
{
    // Changing this affects new hashes only, as each stored form carries its own count.
    return 60000;
}

QString ServiceCrypto::hashSecret(const QString &secret, int iterations)
{
    // A fresh salt each time: the same secret hashed twice gives two different strings, so compare
    // with verifySecret(), not by equality.
    const QByteArray salt = randomBytes(SALT_BYTES);
    if (salt.isEmpty())
        return QString();
    const QByteArray hash = pbkdf2(secret.toUtf8(), salt, iterations);
    if (hash.isEmpty())
        return QString();
    // '$' is not a Base64 character, so splitting at it gives back exactly these four parts.
    return QStringList{SCHEME, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(hash.toBase64())}
        .join(QLatin1Char('$'));
}

bool ServiceCrypto::verifySecret(const QString &secret, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != SCHEME)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    // The comparison below reads HASH_BYTES from both arrays, so a stored hash of another length
    // must be refused first.
    if (salt.isEmpty() || expected.size() != HASH_BYTES)
        return false;
    const QByteArray actual = pbkdf2(secret.toUtf8(), salt, iterations);
    // The size test catches a failed pbkdf2(), which returns an empty array.
    return actual.size() == HASH_BYTES &&
           CRYPTO_memcmp(actual.constData(), expected.constData(), HASH_BYTES) == 0;
}
