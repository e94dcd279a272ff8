/*
 * Checks encryption, hashing and compression as plain functions from bytes to bytes. Most cases
 * make a round trip and also compare with a result this program did not compute: fixed vectors or
 * the output of a command-line tool. Failures are expected as an empty result together with a
 * critical message, which each failing case announces beforehand. The last test runs the whole
 * chain of compressing and encrypting on several threads at once.
 */
#include "core/encryptutil.h"
#include "tests/support/testworld.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

// The byte transformations against independent references: the published
// AES-256 vectors, the openssl and gzip command-line tools.
class TestEncryptUtil : public QObject
{
    Q_OBJECT

    const QByteArray key =
        QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

    // Feeds input to the tool's standard input and returns its standard output. A tool that is
    // missing or fails yields a short text instead, which matches no expected result, so the
    // comparison in the caller fails and shows the reason.
    static QByteArray runTool(const QString &program, const QStringList &args,
                              const QByteArray &input)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted())
            return "tool missing";
        p.write(input);
        // The tools read until end of input; without closing the channel they would keep waiting
        // until the timeout.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("tool failed");
    }

    // Builds exactly size bytes from a fixed seed, so a failure can be repeated. The cut at the
    // end may split a UTF-8 character, which does no harm because the data is only handled as
    // bytes.
    static QByteArray text(qsizetype size)
    {
        // Chapter-like text that still compresses poorly enough to need many steps.
        QByteArray out;
        out.reserve(size);
        QRandomGenerator rng(7);
        const QByteArray words[] = {"他说", "，", "。\n", "夜色", "abc", "风", "“", "”", "123"};
        while (out.size() < size)
            out += words[rng.bounded(9)] + QByteArray::number(rng.bounded(100000));
        out.truncate(size);
        return out;
    }

private Q_SLOTS:
    void aesPublishedVector()
    {
        // CBC with a zero IV over (P1 xor IV) gives the published CBC blocks
        // of the AES-256 test vector that uses IV 00..0f.
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                               "ae2d8a571e03ac9c9eb76fac45af8e51"
                                               "30c81c46a35ce411e5fbc1191a0a52ef"
                                               "f69f2445df4f9b17ad2b417be66c3710");
        // CBC xors the first block with the IV before enciphering it. Doing that here makes up for
        // the zero IV inside encryptAES: the second byte c1 becomes c1 xor 01 = c0. Later blocks
        // chain on cipher text and need no change.
        for (int i = 0; i < 16; ++i)
            plain[i] = char(plain[i] ^ iv[i]);
        const QByteArray cipher = EncryptUtil::encryptAES(key, plain);
        QCOMPARE(cipher.size(), 80); // a whole padding block follows
        QCOMPARE(cipher.left(64).toHex(), QByteArray("f58c4c04d6e5f1ba779eabfb5f7bfbd6"
                                                     "9cfc4e967edb808d679f777bc6702c7d"
                                                     "39f23369a9d9bacfa530e26304231461"
                                                     "b2eb05e2c39be9fcda6c19078c6a9d1b"));
        QCOMPARE(EncryptUtil::decryptAES(key, cipher), plain);
    }

    // The short rows sit around the 16-byte block limit, where padding changes: 15 bytes give 16
    // cipher bytes, while 16 and 17 both give 32.
    void aesMatchesOpenSslTool_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("1 byte") << QByteArray("x");
        QTest::newRow("15 bytes") << QByteArray(15, 'a');
        QTest::newRow("16 bytes") << QByteArray(16, 'b');
        QTest::newRow("17 bytes") << QByteArray(17, 'c');
        QTest::newRow("chinese text") << QStringLiteral("第一章 夜色\n　　他说：“走吧。”").toUtf8();
        QTest::newRow("60000 characters") << text(180000);
    }
    void aesMatchesOpenSslTool()
    {
        QFETCH(QByteArray, plain);
        const QByteArray cipher = EncryptUtil::encryptAES(key, plain);
        // Padding always adds 1 to 16 bytes, so a plaintext of 16 bytes grows to (16 / 16 + 1) *
        // 16 = 32.
        QCOMPARE(cipher.size(), (plain.size() / 16 + 1) * 16);
        // With -K and -iv the tool takes key and IV directly as hex, so no salt header precedes
        // the cipher text. The 32 zero digits are the 16 bytes of the IV.
        const QByteArray reference =
            runTool(QStringLiteral("openssl"),
                    {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                     QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                     QString(32, QLatin1Char('0'))},
                    plain);
        QCOMPARE(cipher.toHex(), reference.toHex());
        QCOMPARE(EncryptUtil::decryptAES(key, cipher), plain);
    }

    void aesKeyUsesFirst32Bytes()
    {
        // The signature key is 64 characters; only the first 32 take part.
        const QByteArray sign = "bba354cbb3dcd04f939ed718c0ee83e4389153f536f8f5bac8dbf81789462336";
        const QByteArray token = "token-value";
        const QByteArray cipher = EncryptUtil::encryptAES(sign, token);
        QCOMPARE(cipher, EncryptUtil::encryptAES(sign.left(32), token));
        // The tail differs from the one used to encrypt, so this would fail if decryptAES looked
        // past byte 32.
        QCOMPARE(EncryptUtil::decryptAES(sign.left(32) + QByteArray(32, 'z'), cipher), token);
    }

    void aesEmptyAndBadInput()
    {
        // Empty input is no error: it stays empty without a message and gets no padding block.
        // Callers therefore can't tell it from a failure by the result alone.
        QVERIFY(EncryptUtil::encryptAES(key, {}).isEmpty());
        QVERIFY(EncryptUtil::decryptAES(key, {}).isEmpty());
        // ignoreMessage has to come before the call, and the test also fails if the message never
        // appears. 17 bytes are refused because cipher text comes in whole blocks of 16.
        QTest::ignoreMessage(QtCriticalMsg, "EncryptUtil::decryptAES: data error");
        QVERIFY(EncryptUtil::decryptAES(key, QByteArray(17, 'a')).isEmpty());
        QTest::ignoreMessage(QtCriticalMsg, "EncryptUtil::encryptAES: key error");
        QVERIFY(EncryptUtil::encryptAES("short", "data").isEmpty());
    }

    void aesWrongKey()
    {
        const QByteArray plain = "一段正文";
        const QByteArray cipher = EncryptUtil::encryptAES(key, plain);
        QByteArray other = key;
        // One flipped key bit is enough to garble the plaintext; the failure then shows only
        // through the padding check.
        other[0] = char(other[0] ^ 1);
        // A damaged plaintext can end in valid padding by chance; for this
        // fixed pair it does not.
        QTest::ignoreMessage(QtCriticalMsg, "EncryptUtil::decryptAES: decrypt failed");
        QVERIFY(EncryptUtil::decryptAES(other, cipher).isEmpty());
    }

    void aesPadding_data()
    {
        // The last plaintext block as deciphered, before padding is removed.
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("fails");
        QTest::newRow("pad 1") << QByteArray("abcdefghijklmno\x01", 16)
                               << QByteArray("abcdefghijklmno") << false;
        QTest::newRow("pad 3") << QByteArray("abcdefghijklm\x03\x03\x03", 16)
                               << QByteArray("abcdefghijklm") << false;
        // A block of nothing but padding is valid and leaves an empty text, with no message.
        QTest::newRow("whole block of 16") << QByteArray(16, '\x10') << QByteArray() << false;
        // The explicit length 16 keeps the zero byte, which a plain string literal would lose as
        // its terminator.
        QTest::newRow("pad 0") << QByteArray("abcdefghijklmno\x00", 16) << QByteArray() << true;
        QTest::newRow("pad 17") << QByteArray("abcdefghijklmno\x11", 16) << QByteArray() << true;
        // 0x80 is -128 where char is signed and 128 otherwise; both lie outside 1 to 16.
        QTest::newRow("negative pad")
            << QByteArray("abcdefghijklmno\x80", 16) << QByteArray() << true;
        // The last byte asks for three bytes of value 3, but the first of them is 2, so checking
        // the last byte alone is not enough.
        QTest::newRow("inconsistent pad")
            << QByteArray("abcdefghijklm\x02\x03\x03", 16) << QByteArray() << true;
    }
    void aesPadding()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, expected);
        QFETCH(bool, fails);
        // CBC is a prefix code: the first 16 cipher bytes of block + padding
        // are the cipher of the block alone, deciphered without stripping.
        const QByteArray cipher = EncryptUtil::encryptAES(key, block).left(16);
        if (fails)
            QTest::ignoreMessage(QtCriticalMsg, "EncryptUtil::decryptAES: decrypt failed");
        QCOMPARE(EncryptUtil::decryptAES(key, cipher), expected);
    }

    void md5_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("digest");
        // Empty data gives an empty string here, not the MD5 digest of zero bytes. Other digests
        // are in upper-case hex.
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("abc") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F72";
        QTest::newRow("message digest")
            << QByteArray("message digest") << "F96B697D7CB7938D525A2F31AAF161D0";
    }
    void md5()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, digest);
        QCOMPARE(EncryptUtil::md5(data), digest);
    }

    void isGzip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("empty") << QByteArray() << false;
        // One byte is too short to decide on; isGzip must answer false without needing the second.
        QTest::newRow("one magic byte") << QByteArray("\x1f", 1) << false;
        QTest::newRow("magic") << QByteArray("\x1f\x8b", 2) << true;
        QTest::newRow("reversed") << QByteArray("\x8b\x1f", 2) << false;
        QTest::newRow("text") << QByteArray("hello") << false;
    }
    void isGzip()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, gzip);
        QCOMPARE(EncryptUtil::isGzip(data), gzip);
    }

    void gzipRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("one byte") << QByteArray("a");
        // 4096 bytes fill one processing step completely, the case where a loop could stop early
        // or run once too often.
        QTest::newRow("exactly one step") << text(4096);
        QTest::newRow("chapter") << text(60000 * 3);
        QTest::newRow("several megabytes") << text(5 * 1024 * 1024);
    }
    void gzipRoundTrip()
    {
        QFETCH(QByteArray, plain);
        const QByteArray packed = EncryptUtil::gzipCompress(plain);
        QVERIFY(EncryptUtil::isGzip(packed));
        QCOMPARE(EncryptUtil::gzipUncompress(packed), plain);
        // The system's gzip reads what we write ...
        QCOMPARE(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc")}, packed), plain);
        // ... and we read what it writes (text far beyond one 4 KB step).
        const QByteArray fromTool = runTool(QStringLiteral("gzip"), {QStringLiteral("-c")}, plain);
        QVERIFY(EncryptUtil::isGzip(fromTool));
        QCOMPARE(EncryptUtil::gzipUncompress(fromTool), plain);
    }

    void gzipEmpty()
    {
        // Compressing nothing yields nothing, not a gzip stream with an empty body, so the result
        // has no magic bytes either.
        QVERIFY(EncryptUtil::gzipCompress({}).isEmpty());
        QVERIFY(EncryptUtil::gzipUncompress({}).isEmpty());
    }

    void gzipDamaged_data()
    {
        const QByteArray packed = EncryptUtil::gzipCompress(text(200000));
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("magic only") << packed.left(2);
        QTest::newRow("header only") << packed.left(10);
        QTest::newRow("cut in the middle") << packed.left(packed.size() / 2);
        // A gzip stream ends with a 4-byte checksum and a 4-byte length; this cut removes the
        // length, although the whole text could already be unpacked.
        QTest::newRow("trailer missing") << packed.left(packed.size() - 4);
        QByteArray flipped = packed;
        for (qsizetype i = 100; i < 400; ++i)
            flipped[i] = char(~flipped[i]);
        QTest::newRow("damaged body") << flipped;
        QByteArray badCrc = packed;
        // The checksum occupies the bytes from size - 8 to size - 5, so size - 6 hits it and
        // leaves the body and the length intact.
        badCrc[badCrc.size() - 6] = char(badCrc[badCrc.size() - 6] ^ 0x55);
        QTest::newRow("wrong checksum") << badCrc;
        QTest::newRow("not gzip") << QByteArray("plain text, not compressed");
    }
    void gzipDamaged()
    {
        QFETCH(QByteArray, data);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^EncryptUtil::gzipUncompress: damaged"));
        // Whatever was unpacked before the damage showed must be thrown away, not returned as a
        // partial text.
        QVERIFY(EncryptUtil::gzipUncompress(data).isEmpty());
    }

    void concurrentUse()
    {
        // Chapter saving, export and sync call these from several threads.
        QList<QByteArray> texts;
        // The lengths differ by one byte each, so a result mixed up between threads would not
        // compare equal.
        for (int i = 0; i < 8; ++i)
            texts << text(20000 + i);
        QAtomicInt bad;
        QThreadPool pool;
        for (const QByteArray &t : std::as_const(texts)) {
            // Each task keeps its own copy of t but shares bad and key by reference. Failures are
            // counted, since QCOMPARE inside the lambda would only leave the lambda.
            pool.start([&, t] {
                for (int round = 0; round < 20; ++round) {
                    const QByteArray c = EncryptUtil::encryptAES(key, EncryptUtil::gzipCompress(t));
                    if (EncryptUtil::gzipUncompress(EncryptUtil::decryptAES(key, c)) != t)
                        bad.ref();
                }
            });
        }
        // Must come before bad is read; until then tasks may still be counting.
        pool.waitForDone();
        QCOMPARE(bad.loadRelaxed(), 0);
    }
};

PN_TEST_GUILESS_MAIN(TestEncryptUtil)
#include "tst_encryptutil.moc"
