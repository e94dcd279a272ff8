#pragma once

#include <QByteArray>
#include <QString>

// The program's byte transformations: AES-256-CBC with PKCS#7 padding and a
// zero IV, upper-case hexadecimal MD5, and gzip. All static, no shared state,
// safe to call from several threads at once.
class EncryptUtil
{
public:
    // Empty data gives an empty result. Only the first 32 bytes of the key are
    // used; a key shorter than 32 bytes is refused (logged, empty result).
    static QByteArray encryptAES(const QByteArray &key, const QByteArray &data);
    // Empty on empty data, on a length that is not a multiple of 16, on a bad
    // key and on bad padding (the last two are logged).
    static QByteArray decryptAES(const QByteArray &key, const QByteArray &data);
    // 32 upper-case hexadecimal digits; empty data gives an empty text.
    static QString md5(const QByteArray &data);
    // A gzip stream at the default level; empty data gives an empty result.
    static QByteArray gzipCompress(const QByteArray &data);
    // The whole uncompressed stream. Damaged or truncated input gives an empty
    // result and a log line; it never loops.
    static QByteArray gzipUncompress(const QByteArray &data);
    // True when the data has at least two bytes and starts with 0x1f 0x8b.
    static bool isGzip(const QByteArray &data);
};
