#pragma once

// What the local service holds of a user's cloud book, read through its control route.

#include "net/cloudmanager.h"
#include "tests/support/servicefixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The text of the live cloud chapter of that name in the user's cloud book; null when the
// cloud holds no such chapter.
inline QString cloudChapterText(ServiceFixture &service, qint64 userId, qint64 bookId,
                                const QString &name)
{
    const QJsonArray books =
        service.control(QStringLiteral("cloud-state"), {{QStringLiteral("userId"), userId}})
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("books"))
            .toArray();
    for (const QJsonValue &book : books) {
        if (book[QStringLiteral("bookId")].toInteger() != bookId)
            continue;
        for (const QJsonValue &sub : book[QStringLiteral("subs")].toArray())
            for (const QJsonValue &chap : sub[QStringLiteral("chaps")].toArray())
                if (!chap[QStringLiteral("deleted")].toBool() &&
                    chap[QStringLiteral("chapName")].toString() == name)
                    return QString::fromUtf8(CloudManager::decodeChapterText(
                        chap[QStringLiteral("textBase64")].toString()));
    }
    return QString();
}
