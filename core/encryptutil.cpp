/*
 * Encrypts and deciphers with OpenSSL, hashes with Qt and packs or unpacks gzip with zlib. Both
 * AES directions check the sizes and the key first and then share runCipher(); deciphering
 * afterwards checks and removes the padding itself. Both gzip directions drain zlib through a
 * small stack buffer into a growing array. Failures give an empty result, which is also the answer
 * to empty input, so the result alone does not tell the two apart.
 */
#include "core/encryptutil.h"

#include <QCryptographicHash>
#include <QDebug>

#include <openssl/evp.h>
#include <zlib.h>

#include <limits>
#include <memory>

namespace {
constexpr int kBlock = 16;
constexpr int kKeyBytes = 32;
// Size of one output round, not a limit on the result: 10000 bytes of output arrive as 4096, 4096
// and 1808.
constexpr int kStep = 4096;
// Both directions must start from the same IV; deciphering with a different one would garble the
// first 16 bytes.
const unsigned char kZeroIv[kBlock] = {};

// Releases the context on every return path of runCipher().
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Runs one AES-256-CBC pass. The output never exceeds input + one block.
bool runCipher(bool encrypt, const QByteArray &key, const QByteArray &in, QByteArray &out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    // OpenSSL is given no key length and reads 32 bytes from this pointer, so callers must pass at
    // least that many.
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, kZeroIv, encrypt ? 1 : 0) != 1)
        return false;
    // Encrypting pads with PKCS#7; deciphering keeps the padding so that it
    // is checked here with the program's own rules and messages.
    EVP_CIPHER_CTX_set_padding(ctx.get(), encrypt ? 1 : 0);
    // Padding adds 1 to 16 bytes: 32 bytes of input fill all 48 bytes here, while 20 bytes use 32
    // of the 36 and the rest is cut off below.
    out.resize(in.size() + kBlock);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int n = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(in.constData()),
                         int(in.size())) != 1)
        return false;
    total = n;
    // Encrypting writes the last padded block here, behind what the update produced. Deciphering
    // with padding off adds nothing and fails if a partial block is left over.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &n) != 1)
        return false;
    total += n;
    out.resize(total);
    return true;
}
} // namespace

QByteArray EncryptUtil::encryptAES(const QByteArray &key, const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    if (key.size() < kKeyBytes) {
        qCritical("EncryptUtil::encryptAES: key error");
        return {};
    }
    // Keeps both the length and the length plus one block within the int that OpenSSL takes.
    if (data.size() > std::numeric_limits<int>::max() - kBlock) {
        qCritical("EncryptUtil::encryptAES: data too large");
        return {};
    }
    QByteArray out;
    if (!runCipher(true, key.left(kKeyBytes), data, out)) {
        qCritical("EncryptUtil::encryptAES: encrypt failed");
        return {};
    }
    return out;
}

QByteArray EncryptUtil::decryptAES(const QByteArray &key, const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // Padded CBC output always consists of whole blocks, so any other length cannot come from
    // encryptAES().
    if (data.size() % kBlock != 0 || data.size() > std::numeric_limits<int>::max() - kBlock) {
        qCritical("EncryptUtil::decryptAES: data error");
        return {};
    }
    if (key.size() < kKeyBytes) {
        qCritical("EncryptUtil::decryptAES: key error");
        return {};
    }
    QByteArray plain;
    if (!runCipher(false, key.left(kKeyBytes), data, plain)) {
        qCritical("EncryptUtil::decryptAES: decrypt failed");
        return {};
    }
    if (plain.isEmpty())
        return plain;
    // The last byte tells how many padding bytes there are. Read as signed, values from 0x80 up
    // turn negative and fail the range test.
    const int n = static_cast<signed char>(plain.back());
    bool ok = n > 0 && n <= kBlock && n <= plain.size();
    // All n closing bytes must equal n. A 13-byte text ends in three bytes of value 3, so indexes
    // 13 to 15 are checked and 13 bytes remain. A 16-byte text carries a whole extra block of
    // value 16. When the range test failed, ok stops the loop before any byte is read.
    for (qsizetype i = plain.size() - n; ok && i < plain.size(); ++i)
        ok = static_cast<signed char>(plain.at(i)) == n;
    if (!ok) {
        qCritical("EncryptUtil::decryptAES: decrypt failed");
        return {};
    }
    plain.chop(n);
    return plain;
}

QString EncryptUtil::md5(const QByteArray &data)
{
    // MD5 does define a digest for no bytes; here that case gives an empty text instead.
    if (data.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())
        .toUpper();
}

QByteArray EncryptUtil::gzipCompress(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // zlib counts the input in a uInt, so a longer array would be cut by the cast below.
    if (data.size() > std::numeric_limits<uInt>::max()) {
        qCritical("EncryptUtil::gzipCompress: data too large");
        return {};
    }
    z_stream zs{};
    // 31 is the largest window, 15, plus 16 to select the gzip wrapper.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[kStep];
    int ret = Z_OK;
    // All input is supplied at once, so every call can ask to finish. Z_OK means the buffer filled
    // up and more output is waiting.
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = kStep;
        ret = deflate(&zs, Z_FINISH);
        out.append(buffer, kStep - int(zs.avail_out));
    } while (ret == Z_OK);
    deflateEnd(&zs);
    if (ret != Z_STREAM_END) {
        qCritical("EncryptUtil::gzipCompress: compress failed (%d)", ret);
        return {};
    }
    return out;
}

QByteArray EncryptUtil::gzipUncompress(const QByteArray &data)
{
    if (data.size() > std::numeric_limits<uInt>::max()) {
        qCritical("EncryptUtil::gzipUncompress: data too large");
        return {};
    }
    z_stream zs{};
    // The same 31 accepts gzip streams only; a bare zlib stream is reported as damaged.
    if (inflateInit2(&zs, 31) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[kStep];
    int ret = Z_OK;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = kStep;
        ret = inflate(&zs, Z_FINISH);
        out.append(buffer, kStep - int(zs.avail_out));
        // With the finish flag inflate answers Z_BUF_ERROR whenever the
        // output buffer filled up before the end; that is progress, so go on
        // with a fresh buffer. Anything else that is not the end of the
        // stream (damaged data, input cut short) stops the loop.
        const bool progressed = ret == Z_OK || (ret == Z_BUF_ERROR && zs.avail_out == 0);
        if (ret == Z_STREAM_END || !progressed)
            break;
    }
    inflateEnd(&zs);
    // Whatever was unpacked before the failure is discarded, so a caller never gets a partial
    // text. Empty input also ends here, but without a log line.
    if (ret != Z_STREAM_END) {
        if (!data.isEmpty())
            qCritical("EncryptUtil::gzipUncompress: damaged or truncated data (%d)", ret);
        return {};
    }
    return out;
}

bool EncryptUtil::isGzip(const QByteArray &data)
{
    // The casts matter where char is signed: 0x8b would otherwise compare as -117. Only the two
    // opening bytes are examined, so damaged data can still pass.
    return data.size() >= 2 && static_cast<unsigned char>(data.at(0)) == 0x1f &&
           static_cast<unsigned char>(data.at(1)) == 0x8b;
}
