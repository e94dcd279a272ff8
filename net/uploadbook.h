#pragma once

#include "net/jsonentity.h"
#include "net/uploadsub.h"

#include <QMetaType>

// A book record with its volumes ("uploadSubs"), sent to and received from the
// service. The shelf builds bare ones holding only "bookId" to delete cloud copies.
class UploadBook : public JsonEntity
{
public:
    explicit UploadBook(const QJsonObject &object = QJsonObject());

    qint64 getBookId() const;
    QString getBookName() const;
    QString getProgress() const;
    QString getGroup() const;
    QString getIntroduction() const;
    QDateTime getUpdatedAt() const;
    // The cover as Base64 of its JPEG bytes, and the MD5 the book file keeps for it.
    QString getBookImg() const;
    QString getBookImgMd5() const;
    // A copy: set the list back to change the record.
    QList<UploadSub> getUploadSubs() const;
    // The book's key, sent while the cloud has no copy of it (OneBook::cloudKey).
    QString getLocalKey() const;

    void setBookId(qint64 value);
    void setBookName(const QString &value);
    void setProgress(const QString &value);
    void setGroup(const QString &value);
    void setIntroduction(const QString &value);
    void setUpdatedAt(const QDateTime &value);
    void setBookImg(const QString &value);
    void setBookImgMd5(const QString &value);
    void setUploadSubs(const QList<UploadSub> &volumes);
    void setLocalKey(const QString &value);
    // Records sent without "order" or "after" keep the cloud's places (a whole upload
    // otherwise lists every record in its place).
    void setKeepPlaces(bool value);
};

Q_DECLARE_METATYPE(UploadBook)
