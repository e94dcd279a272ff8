/*
 * Asks the service for its state dump of one user and turns the JSON into plain structs. volumes()
 * builds on books() and picks one book out by id. Chapter texts stay encoded until text() is
 * called.
 */
#include "tests/support/cloudstate.h"

#include "net/cloudmanager.h"
#include "tests/support/servicefixture.h"

#include <QJsonObject>
#include <QJsonValue>

namespace CloudState {

QString Chapter::text() const
{
    return textBase64.isEmpty() ? QStringLiteral("")
                                : QString::fromUtf8(CloudManager::decodeChapterText(textBase64));
}

QJsonArray books(ServiceFixture &service, qint64 userId)
{
    // A missing key or a wrong type turns into an empty object or array along this chain, so a
    // reply without data reads as a user with no books.
    return service.control(QStringLiteral("cloud-state"), {{QStringLiteral("userId"), userId}})
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("books"))
        .toArray();
}

QList<Volume> volumes(ServiceFixture &service, qint64 userId, qint64 bookId)
{
    QList<Volume> out;
    for (const QJsonValue &book : books(service, userId)) {
        if (book[QStringLiteral("bookId")].toInteger() != bookId)
            continue;
        for (const QJsonValue &sub : book[QStringLiteral("subs")].toArray()) {
            Volume volume;
            volume.id = sub[QStringLiteral("subId")].toInteger();
            volume.name = sub[QStringLiteral("subName")].toString();
            volume.deleted = sub[QStringLiteral("deleted")].toBool();
            for (const QJsonValue &chap : sub[QStringLiteral("chaps")].toArray()) {
                // Deleted chapters are dropped here, but deleted volumes are only flagged, so
                // callers that want live volumes must test the flag.
                if (chap[QStringLiteral("deleted")].toBool())
                    continue;
                // The values follow the field order of Chapter: id, name, textBase64.
                volume.chapters.append(Chapter{chap[QStringLiteral("chapId")].toInteger(),
                                               chap[QStringLiteral("chapName")].toString(),
                                               chap[QStringLiteral("textBase64")].toString()});
            }
            out.append(volume);
        }
    }
    return out;
}

} // namespace CloudState
