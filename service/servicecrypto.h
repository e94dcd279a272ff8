#pragma once

#include <QByteArray>
#include <QString>

// The service's cryptography on libcrypto: random tokens and codes, SHA-256
// and the salted slow hash under which login secrets are stored.
class ServiceCrypto
{
public:
    // Cryptographically random bytes; empty when the generator fails.
    static QByteArray randomBytes(int count);
    // A new login token: 32 random bytes, base64url without padding (safe in a URL path).
    static QString newToken();
    // A code of `digits` decimal digits, uniformly drawn.
    static QString newDigitCode(int digits);
    // Lower-case hex SHA-256 of the bytes.
    static QString sha256Hex(const QByteArray &bytes);
    // A short hash label for logs of tests: "sha256:" + 16 hex digits.
    static QString hashLabel(const QString &secret);

    // The stored form of a login secret: "pbkdf2-sha256$<iterations>$<salt>$<hash>"
    // (Base64 salt and hash, 16-byte salt, 32-byte hash). Empty on failure.
    static QString hashSecret(const QString &secret, int iterations = defaultIterations());
    // Whether the secret matches the stored form (constant-time comparison).
    static bool verifySecret(const QString &secret, const QString &stored);
    static int defaultIterations();
};
