#include "net/callbackadapter.h"

#include "net/cloudutil.h"
#include "net/pkroom.h"

namespace {
// Stores a login whose reply carries the token inside the user record.
void storeNewLogin(const QJsonValue &data, bool ok)
{
    if (!ok || !data.isObject())
        return;
    QJsonObject user = data.toObject();
    const QJsonValue token = user.value(QStringLiteral("token"));
    user.remove(QStringLiteral("token"));
    CloudUtil::saveLogin(token.isString() ? token.toString() : QString(), user);
}
} // namespace

JsonCallback CallbackAdapter::text(TextCallback callback)
{
    return [callback](const QJsonValue &data, bool ok, const QString &message) {
        if (callback)
            callback(data.isString() ? data.toString() : QString(), ok, message);
    };
}

JsonCallback CallbackAdapter::number(NumberCallback callback)
{
    return [callback](const QJsonValue &data, bool ok, const QString &message) {
        if (callback)
            callback(JsonEntity::toInt(data), ok, message);
    };
}

JsonCallback CallbackAdapter::outcome(OutcomeCallback callback)
{
    return [callback](const QJsonValue &, bool ok, const QString &message) {
        if (callback)
            callback(ok, message);
    };
}

JsonCallback CallbackAdapter::roomEntry(RoomEntryCallback callback)
{
    return [callback](const QJsonValue &data, bool ok, const QString &message) {
        if (!callback)
            return;
        const QJsonObject object = data.toObject();
        const int code = ok ? 200 : object.value(QStringLiteral("code")).toInt(0);
        callback(PkRoom(object), code, message);
    };
}

JsonCallback CallbackAdapter::loginWithNewToken(JsonCallback callback)
{
    return [callback](const QJsonValue &data, bool ok, const QString &message) {
        storeNewLogin(data, ok);
        if (callback)
            callback(data, ok, message);
    };
}

JsonCallback CallbackAdapter::loginWithNewToken(OutcomeCallback callback)
{
    return [callback](const QJsonValue &data, bool ok, const QString &message) {
        storeNewLogin(data, ok);
        if (callback)
            callback(ok, message);
    };
}

JsonCallback CallbackAdapter::loginKeepingToken(const QString &sentToken, OutcomeCallback callback)
{
    return [sentToken, callback](const QJsonValue &data, bool ok, const QString &message) {
        // A reply that arrives after a log-out or another login describes a
        // session that is no longer ours: storing it would bring a user back
        // without a token, or pair the new token with the old record.
        if (ok && data.isObject() && CloudUtil::getToken() == sentToken)
            CloudUtil::saveLogin(sentToken, data.toObject());
        if (callback)
            callback(ok, message);
    };
}
