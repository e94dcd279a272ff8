// The transfer form of chapter text: UTF-8, gzip, at most 65000 bytes, AES-256-CBC
// with the zero IV under the chapter key, Base64. The zero IV is deliberate: equal
// texts must give equal ciphertexts, because the sync compares digests of them.

#include "net/cloudmanager.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "core/constants.h"
#include "core/encryptutil.h"
#include "core/utils.h"
#include "db/bookdaomaster.h"
#include "db/cloudkeytable.h"
#include "net/cloudutil.h"
#include "net/netlog.h"

QString CloudManager::encodeChapterText(const QByteArray &utf8, QString *refusal)
{
    if (utf8.isEmpty())
        return QStringLiteral("");
    const QByteArray packed = EncryptUtil::gzipCompress(utf8);
    if (packed.size() > MaxTransferBytes) {
        *refusal = QStringLiteral("单章字节数大于了%1KB").arg(MaxTransferBytes / 1000);
        return QString();
    }
    const QByteArray sealed = EncryptUtil::encryptAES(CHAPTER_KEY, packed);
    if (packed.isEmpty() || sealed.isEmpty()) {
        *refusal = QStringLiteral("加密失败");
        return QString();
    }
    return QString::fromLatin1(sealed.toBase64());
}

QByteArray CloudManager::decodeChapterText(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toUtf8(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        qCWarning(lcNet) << "CloudManager::decodeChapterText: not Base64";
        return QByteArray();
    }
    const QByteArray plain = EncryptUtil::decryptAES(CHAPTER_KEY, decoded.decoded);
    if (plain.isEmpty())
        return QByteArray(); // decryptAES has logged why
    if (!EncryptUtil::isGzip(plain))
        return plain;
    const QByteArray text8 = EncryptUtil::gzipUncompress(plain);
    // The encoder never compresses an empty text: an empty result is a damaged stream.
    return text8.isEmpty() ? QByteArray() : text8;
}

QString CloudManager::newRecordTextRefusal(OneChapter &chapter)
{
    const QString text = chapter.getText();
    if (text.isNull())
        return QStringLiteral("内容无法读取");
    // A chapter made here has a text time from its start; one without it and without a
    // text had its text only in a cloud record that no longer names it.
    if (text.isEmpty() && !chapter.textUpdatedAt().isValid())
        return QStringLiteral("内容未下载到本机");
    return QString();
}

bool CloudManager::leaveOutNewRecord(const QSharedPointer<OneBook> &book, OneChapter &chapter)
{
    const QString why = newRecordTextRefusal(chapter);
    if (why.isEmpty())
        return false;
    qCWarning(lcNet).noquote() << "CloudManager: chapter" << chapter.id().toLongLong()
                               << "left out of the upload:" << why << chapter.lastError();
    book->getSyncState().appendNotes(
        QStringLiteral("● 章节【%1】%2，未上传到云端\n").arg(chapter.name(), why));
    return true;
}

void CloudManager::uploadChapter(const UploadChap &base, QSharedPointer<OneChapter> chapter,
                                 UploadChapDone done)
{
    const auto refuse = [&done](const QString &message) {
        if (done)
            done(UploadChap(), false, message);
    };
    if (Utils::isExiting()) {
        refuse(QStringLiteral("程序退出"));
        return;
    }
    if (!chapter) {
        refuse(QStringLiteral("读取章节失败"));
        return;
    }
    // A text that cannot be read is not an empty chapter: sending "" would empty the
    // cloud copy.
    const QString text = chapter->getText();
    if (text.isNull()) {
        qCWarning(lcNet).noquote() << "CloudManager::uploadChapter: unreadable text of chapter"
                                   << chapter->id().toLongLong() << chapter->lastError();
        refuse(QStringLiteral("读取章节失败"));
        return;
    }
    QString refusal;
    const QString encoded = encodeChapterText(text.toUtf8(), &refusal);
    if (encoded.isNull()) {
        refuse(refusal);
        return;
    }

    UploadChap record = base;
    record.setChapId(chapter->yunId().toLongLong() > 0 ? chapter->yunId().toLongLong() : 0);
    record.setChapName(chapter->name());
    record.setChapLength(chapter->count().toLongLong());
    record.setMd5(chapter->getMd5());
    record.setPosition(chapter->id().toLongLong());
    record.setSelection(chapter->selection().toInt());
    record.setUpdatedAt(chapter->updatedAt());
    record.setTextUpdatedAt(chapter->textUpdatedAt());
    // The row's key tells the cloud this computer wrote the text, so that its own deletion
    // takes it even when this answer is lost. A row without a stored key sends none.
    if (const auto book = chapter->getBook().toStrongRef()) {
        try {
            record.setLocalKey(CloudKeyTable::read(book->getMaster()->path, CloudKeyTable::Chapter,
                                                   {chapter->id().toLongLong()})
                                   .value(chapter->id().toLongLong()));
        } catch (const QString &error) {
            qCWarning(lcNet).noquote() << "CloudManager::uploadChapter: key:" << error;
        }
    }
    CloudUtil::uploadUserChap(record, encoded, std::move(done));
}
