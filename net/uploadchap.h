#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// The cloud record of one chapter, as the service sends and receives it. Its text
// never travels inside a book record: it goes with its own request, in the transfer
// form of CloudManager::decodeChapterText.
class UploadChap : public JsonEntity
{
public:
    explicit UploadChap(const QJsonObject &object = QJsonObject());

    qint64 getChapId() const;
    // The "subId" of the chapter's volume: its cloud id, -1 related material, -2 outline.
    qint64 getSubId() const;
    QString getChapName() const;
    qint64 getChapLength() const;
    // Upper-case hexadecimal MD5 of the stored encrypted text, as the book file keeps it.
    QString getMd5() const;
    // The local id in the book file, echoed unchanged by the service.
    qint64 getPosition() const;
    int getSelection() const;
    int getOrder() const;
    QDateTime getUpdatedAt() const;
    QDateTime getTextUpdatedAt() const;
    // Set by the service in an upload reply: true when the text is to be sent next.
    bool canUpload() const;
    // The encoded text; null when the record carries none (fetch it then), empty for an
    // empty chapter.
    QString getText() const;
    // The key this computer sent with the record when the cloud made it (see
    // CloudRecordKeys); empty when it came without one.
    QString getLocalKey() const;

    void setChapId(qint64 value);
    void setSubId(qint64 value);
    void setChapName(const QString &value);
    void setChapLength(qint64 value);
    void setMd5(const QString &value);
    void setPosition(qint64 value);
    void setSelection(int value);
    void setOrder(int value);
    // The cloud id of the chapter it follows in its volume (0: the first), sent instead
    // of "order" by an upload that places only what moved here.
    void setAfter(qint64 value);
    void setUpdatedAt(const QDateTime &value);
    void setTextUpdatedAt(const QDateTime &value);
    void setText(const QString &value);
    void setLocalKey(const QString &value);
};

Q_DECLARE_METATYPE(UploadChap)
