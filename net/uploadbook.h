#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// A book record sent to and received from the service. The shelf builds bare
// ones holding only "bookId" to delete cloud copies.
class UploadBook : public JsonEntity
{
public:
    explicit UploadBook(const QJsonObject &object = QJsonObject());

    qint64 getBookId() const;
    void setBookId(qint64 bookId);
};

Q_DECLARE_METATYPE(UploadBook)
