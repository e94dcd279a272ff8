// The cloud-book endpoints of CloudUtil ("cloud/action/"): the user's cloud
// copies of books, volumes and chapters. The user is always the one of the
// "token" header; ids name only the user's own records.

#include "net/cloudutil.h"

#include "net/cloudbook.h"
#include "net/uploadbook.h"

#include <QJsonDocument>

namespace {

// The compact JSON text of the entities' objects, in list order.
template <class T> QString compactArray(const QList<T> &entities)
{
    // An empty list gives the text "[]" and not an empty string, so the delete calls send a JSON
    // array in every case.
    QJsonArray array;
    for (const T &entity : entities)
        array.append(entity.getJson());
    // toJson() returns UTF-8 bytes; decoding them as UTF-8 keeps titles and other non-ASCII text
    // intact in the form value.
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The caller names the key because the book calls send "bookId" and the chapter calls "chapId".
// The id goes in as given, without a check for 0 or negative values.
HttpParams idParam(const QString &key, qint64 id)
{
    HttpParams params;
    params.insert(key, id);
    return params;
}

} // namespace

// The list elements are CloudBook, while getUserBook() and deleteUserBooks() work with UploadBook,
// so code that goes on from this list has to deal with both types.
void CloudUtil::getAllUserBooks(ListCallback<CloudBook> callback)
{
    postForm(QStringLiteral("cloud/action/getAllUserBooks"), HttpParams(),
             CallbackAdapter::objectElements<CloudBook>(std::move(callback)));
}

void CloudUtil::getUserBook(qint64 bookId, EntityCallback<UploadBook> callback)
{
    postForm(QStringLiteral("cloud/action/getUserBook"), idParam(QStringLiteral("bookId"), bookId),
             CallbackAdapter::entity<UploadBook>(std::move(callback)));
}

// Differs from getUserBook() only in the path. The callback gets an UploadBook here too, not bare
// image bytes.
void CloudUtil::getUserBookImg(qint64 bookId, EntityCallback<UploadBook> callback)
{
    postForm(QStringLiteral("cloud/action/getUserBookImg"),
             idParam(QStringLiteral("bookId"), bookId),
             CallbackAdapter::entity<UploadBook>(std::move(callback)));
}

void CloudUtil::getUserChap(qint64 chapId, EntityCallback<UploadChap> callback)
{
    postForm(QStringLiteral("cloud/action/getUserChap"), idParam(QStringLiteral("chapId"), chapId),
             CallbackAdapter::entity<UploadChap>(std::move(callback)));
}

void CloudUtil::getUserChapText(qint64 chapId, TextCallback callback)
{
    postForm(QStringLiteral("cloud/action/getUserChapText"),
             idParam(QStringLiteral("chapId"), chapId), CallbackAdapter::text(std::move(callback)));
}

// The book's JSON text is the whole body, with no field name around it, unlike the chapter upload
// below, which puts its JSON in a form field.
void CloudUtil::uploadMsg(const UploadBook &book, EntityCallback<UploadBook> callback)
{
    postBody(QStringLiteral("cloud/action/uploadMsg"), book.toJsonText(),
             CallbackAdapter::entity<UploadBook>(std::move(callback)));
}

// The caller encodes the text beforehand; nothing here encodes or checks it. A chapter text "abc"
// has to arrive as "YWJj".
void CloudUtil::uploadUserChap(const UploadChap &chapter, const QString &textBase64,
                               EntityCallback<UploadChap> callback)
{
    HttpParams params;
    params.insert(QStringLiteral("uploadChapJson"), QString::fromUtf8(chapter.toJsonText()));
    // An empty chapter still sends the key, with an empty value.
    params.insert(QStringLiteral("textBase64"),
                  textBase64.isNull() ? QStringLiteral("") : textBase64);
    postForm(QStringLiteral("cloud/action/uploadUserChap"), params,
             CallbackAdapter::entity<UploadChap>(std::move(callback)));
}

// Sends the objects that getJson() gives, not a list of bare ids, and one request covers the whole
// list. An empty list is not held back: the request goes out with "[]".
void CloudUtil::deleteUserBooks(const QList<UploadBook> &books, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("uploadMsgsJson"), compactArray(books));
    postForm(QStringLiteral("cloud/action/deleteUserBooks"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

// The three delete calls differ in path, entity type and field name. Each field name belongs to
// its path, so the two have to be changed together.
void CloudUtil::deleteUserSubs(const QList<UploadSub> &volumes, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("uploadSubsJson"), compactArray(volumes));
    postForm(QStringLiteral("cloud/action/deleteUserSubs"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::deleteUserChaps(const QList<UploadChap> &chapters, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("uploadChapsJson"), compactArray(chapters));
    postForm(QStringLiteral("cloud/action/deleteUserChaps"), params,
             CallbackAdapter::outcome(std::move(callback)));
}
