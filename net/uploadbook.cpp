#include "net/uploadbook.h"

UploadBook::UploadBook(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 UploadBook::getBookId() const
{
    return longValue(QStringLiteral("bookId"));
}

void UploadBook::setBookId(qint64 bookId)
{
    setValue(QStringLiteral("bookId"), bookId);
}
