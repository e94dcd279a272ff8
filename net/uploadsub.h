#pragma once

#include "net/jsonentity.h"
#include "net/uploadchap.h"

#include <QMetaType>

// A volume record inside an UploadBook, holding its chapters under "uploadChaps".
// The two special volumes travel with fixed ids and names, whatever their local names.
class UploadSub : public JsonEntity
{
public:
    static constexpr qint64 RelateSubId = -1;
    static constexpr qint64 OutlineSubId = -2;
    // "|relate|" and "|outline|".
    static QString relateName();
    static QString outlineName();

    explicit UploadSub(const QJsonObject &object = QJsonObject());

    qint64 getSubId() const;
    QString getSubName() const;
    // The volume's local id in the book file, echoed unchanged by the service.
    qint64 getPosition() const;
    int getOrder() const;
    QDateTime getUpdatedAt() const;
    // A copy: set the list back to change the record.
    QList<UploadChap> getUploadChaps() const;
    // The key this computer sent with the record when the cloud made it (see
    // CloudRecordKeys); empty when it came without one.
    QString getLocalKey() const;

    void setSubId(qint64 value);
    void setSubName(const QString &value);
    void setPosition(qint64 value);
    void setOrder(int value);
    // The cloud id of the volume it follows (0: the first): its place, sent instead of
    // "order" by an upload that places only what moved here.
    void setAfter(qint64 value);
    void setUpdatedAt(const QDateTime &value);
    void setUploadChaps(const QList<UploadChap> &chapters);
    void setLocalKey(const QString &value);
};

Q_DECLARE_METATYPE(UploadSub)
