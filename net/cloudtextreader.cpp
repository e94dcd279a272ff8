/*
 * Turns a record's encoded text into a string in stages: null check, decryption, UTF-8 decoding,
 * then a comparison with the record's word count. The first stage that fails decides the outcome,
 * and the caller's string is written only on Read.
 */
#include "net/cloudtextreader.h"

#include "net/cloudmanager.h"
#include "net/netlog.h"
#include "net/uploadchap.h"

#include <QStringDecoder>

QString CloudTextReader::unreadableText()
{
    return QStringLiteral("解密数据失败");
}

CloudTextReader::Outcome CloudTextReader::read(const UploadChap &chapter, QString *text)
{
    const QString encoded = chapter.getText();
    if (encoded.isNull())
        return Absent;
    QString decoded = QStringLiteral("");
    // An empty but non-null text skips decoding: it ends as Read when the record's length is 0 and
    // as Unreadable when it is, say, 12.
    if (!encoded.isEmpty()) {
        const QByteArray bytes = CloudManager::decodeChapterText(encoded);
        if (bytes.isNull()) {
            qCWarning(lcNet) << "CloudTextReader::read: the text of cloud chapter"
                             << chapter.getChapId() << "cannot be decrypted";
            return Unreadable;
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        decoded = utf8(bytes);
        // Invalid bytes do not stop the decoder, so the error flag has to be asked, and only after
        // the assignment has run the conversion.
        if (utf8.hasError()) {
            qCWarning(lcNet) << "CloudTextReader::read: the text of cloud chapter"
                             << chapter.getChapId() << "is no UTF-8";
            return Unreadable;
        }
    }
    // The service had the record but lost or never got its text.
    if (decoded.isEmpty() && chapter.getChapLength() > 0) {
        qCWarning(lcNet) << "CloudTextReader::read: cloud chapter" << chapter.getChapId()
                         << "counts" << chapter.getChapLength() << "words but has no text";
        return Unreadable;
    }
    if (text)
        *text = decoded.isNull() ? QStringLiteral("") : decoded;
    return Read;
}
