// The competition-room endpoints of CloudUtil ("pk/action/"). The calls
// without parameters name neither room nor user: the service takes the user
// from the "token" header.

#include "net/cloudutil.h"

#include "net/pkroom.h"

namespace {
// A form value as text: numbers in decimal, booleans "true"/"false", texts as
// they are; arrays, objects and null go as empty text.
QString formText(const QJsonValue &value)
{
    // The type is tested first because QJsonValue's conversions do not convert between types:
    // toString() on a number would give an empty text, not its digits.
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // toInteger() falls back to 0 for a number with a fraction or outside the qint64 range,
        // and the comparison below sorts these out. 5.0 gives 5, matches and prints "5"; 2.5 gives
        // 0, does not match and takes the other path; a real 0 matches and prints "0".
        const qint64 whole = value.toInteger(0);
        if (double(whole) == number)
            return QString::number(whole);
        // 17 significant digits are enough to read back exactly the same double. The text can look
        // longer than expected: 2.5 stays "2.5", but 0.1 becomes "0.10000000000000001".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString();
    default:
        return QString();
    }
}
} // namespace

void CloudUtil::getPkRooms(int offset, int count, ListCallback<PkRoom> callback)
{
    HttpParams params;
    params.insert(QStringLiteral("offset"), offset);
    params.insert(QStringLiteral("count"), count);
    get(QStringLiteral("pk/action/getPkRooms"), params,
        CallbackAdapter::everyElement<PkRoom>(std::move(callback)));
}

void CloudUtil::createPkRoom(const PkRoom &room, EntityCallback<PkRoom> callback)
{
    HttpParams params;
    // Both loop iterators have to come from one object, so it is bound once here instead of
    // calling getJson() again in the loop condition.
    const QJsonObject &object = room.getJson();
    // Each member becomes a form field, so a key added to the room's JSON goes out without a
    // change here. Members that formText() turns into empty text still send their key.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        params.insert(it.key(), formText(it.value()));
    postForm(QStringLiteral("pk/action/createPkRoom"), params,
             CallbackAdapter::entity<PkRoom>(std::move(callback)));
}

void CloudUtil::enterPkRoom(qint64 pkRoomId, const QString &password, RoomEntryCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("pkRoomId"), pkRoomId);
    // An open room is entered with an empty password; the key always travels.
    params.insert(QStringLiteral("password"), password.isNull() ? QStringLiteral("") : password);
    postForm(QStringLiteral("pk/action/enterPkRoom"), params,
             CallbackAdapter::roomEntry(std::move(callback)));
}

// Sends a fixed set of seven settings and no room id. Unlike in createPkRoom(), a new setting has
// to be added here by hand to reach the service.
void CloudUtil::updatePkRoom(const PkRoom &room, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("pkType"), room.getPkType());
    params.insert(QStringLiteral("pkCount"), room.getPkCount());
    params.insert(QStringLiteral("pkMsg"), room.getPkMsg());
    params.insert(QStringLiteral("isLock"), room.isLock());
    params.insert(QStringLiteral("password"), room.getPassword());
    params.insert(QStringLiteral("maxLen"), room.getMaxLen());
    params.insert(QStringLiteral("canChat"), room.canChat());
    postForm(QStringLiteral("pk/action/updatePkRoom"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

// One call serves both directions: taking readiness back sends isReady as false and does not leave
// the key out.
void CloudUtil::prepare(bool isReady, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("isReady"), isReady);
    postForm(QStringLiteral("pk/action/prepare"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

// The callback receives a PkRoom, while prepare() and leavePkRoom() report only an outcome.
void CloudUtil::startPkRoom(EntityCallback<PkRoom> callback)
{
    postForm(QStringLiteral("pk/action/startPkRoom"), HttpParams(),
             CallbackAdapter::entity<PkRoom>(std::move(callback)));
}

// Only the user to remove is named; the request carries no room id.
void CloudUtil::kickPkUser(qint64 kickUserId, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("kickUserId"), kickUserId);
    postForm(QStringLiteral("pk/action/kickPkUser"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::leavePkRoom(OutcomeCallback callback)
{
    postForm(QStringLiteral("pk/action/leavePkRoom"), HttpParams(),
             CallbackAdapter::outcome(std::move(callback)));
}
