#pragma once

#include "core/busevent.h"
#include "core/eventbus.h"
#include "net/cloudutil.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// Records the bus events a chat test watches: the unread totals (15), the
// peers of stored chats (18) and join requests (36, with the room's JSON).
class BusRecorder : public QObject
{
    Q_OBJECT
public:
    BusRecorder()
    {
        EventBus::subscribe(this, {BusEvent::unreadCountChanged, BusEvent::chatMessageArrived,
                                   BusEvent::joinPkRoom});
    }
    ~BusRecorder() override { EventBus::unsubscribe(this); }

    QList<qint64> unread;
    QList<qint64> arrived;
    QList<QJsonObject> joins;

public slots:
    void onEventBus(int event, void *payload);
};

// A signed-in user of the local service: its id, name and session token.
struct TestUser
{
    qint64 id = 0;
    QString name;
    QString token;

    // Makes this user the current login of the process's service client.
    void signIn() const
    {
        CloudUtil::saveLogin(
            token, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    }
};

inline TestUser createTestUser(ServiceFixture &service, const QString &email, const QString &name)
{
    const QJsonObject user =
        service.createUser({{QStringLiteral("email"), email},
                            {QStringLiteral("password"), QStringLiteral("secret1")},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("login"), true}});
    return {user.value(QStringLiteral("id")).toInteger(), name,
            user.value(QStringLiteral("token")).toString()};
}

// Waits until the service counts a notice-channel connection of the user.
inline bool waitForNoticeChannel(ServiceFixture &service, qint64 userId, int connections = 1)
{
    return waitFor([&] {
        int count = 0;
        const QJsonArray open = service.control(QStringLiteral("channels"))
                                    .value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("notice"))
                                    .toObject()
                                    .value(QStringLiteral("connections"))
                                    .toArray();
        for (const QJsonValue &entry : open)
            count += entry.toObject().value(QStringLiteral("userId")).toInteger() == userId;
        return count >= connections;
    });
}

// The number of requests to path in the service's log.
inline int requestCount(ServiceFixture &service, const QString &path)
{
    int count = 0;
    const QJsonArray log = service.requests();
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}
