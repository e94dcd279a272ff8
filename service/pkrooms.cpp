/*
 * Runs the writing-race rooms: users gather, get ready, pay to start, are scored from their
 * writing records and are rewarded by rank. The state is in the tables pk_rooms, pk_members and
 * pk_missed and is read afresh by each operation. A request typically finds the user's room with
 * roomOf(), checks it through roomJson(), writes, and then tells the members over the channel. A
 * round goes from start() through onRecords() to finish(), after which the same room can play
 * again. Messages take their recipients from pk_members at the moment of sending, so the order of
 * sending and deleting matters. The room password is sent to the owner alone.
 */
#include "service/pkrooms.h"

#include "service/channelserver.h"
#include "service/servicedatabase.h"
#include "service/servicelog.h"
#include "service/servicereply.h"
#include "service/userstore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

// A frame's "msg" is a string, so a room or member travels as JSON text inside the JSON frame and
// is parsed a second time by the receiver.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ServiceReply forbidden(const QString &message)
{
    return ServiceReply::refusal(ServiceReply::CodeForbidden, message);
}

ServiceReply notInRoom()
{
    return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("您不在拼字房间中"));
}

ServiceReply failed()
{
    return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
}

// Takes the room by value, so the caller's copy keeps its password. Use it on a room that goes to
// anyone but the owner.
QJsonObject withoutPassword(QJsonObject room)
{
    room.remove(QStringLiteral("password"));
    return room;
}

// Equipment of the request's client (header "equipment"); 1 allows phones only.
bool equipmentAllowed(int limit, const QString &equipment)
{
    // Any other value, an empty one included, counts as not a phone: it is refused under limit 1
    // and let in under limit 2. Limit 0 admits every device.
    const bool phone = equipment == QLatin1String("android") || equipment == QLatin1String("ios");
    if (limit == 1)
        return phone;
    if (limit == 2)
        return !phone;
    return true;
}

} // namespace

// Keeps references only; the database, the user store and the channel must outlive this object.
PkRooms::PkRooms(ServiceDatabase &db, UserStore &users, ChannelServer &channel)
    : m_db(db)
    , m_users(users)
    , m_channel(channel)
{}

// Returns an empty string for valid settings, otherwise the message for the user. create() and
// update() both rely on it before they write.
QString PkRooms::check(const Settings &s)
{
    if (s.pkType < 0 || s.pkType > 3)
        return QStringLiteral("房间类型错误");
    // Odd types are time rooms with pkCount in minutes, even types are word rooms. A pkCount of 60
    // is therefore valid for type 3 but too small for type 2, which needs at least 500.
    const bool minutes = s.pkType % 2 == 1;
    if (minutes ? (s.pkCount < 10 || s.pkCount > 120) : (s.pkCount < 500 || s.pkCount > 10000))
        return minutes ? QStringLiteral("拼字时间应在10到120分钟之间")
                       : QStringLiteral("拼字字数应在500到10000字之间");
    if (s.maxLen < 2 || s.maxLen > 20)
        return QStringLiteral("房间人数应在2到20人之间");
    // QString::size() counts UTF-16 units, so a character outside the basic plane, such as most
    // emoji, counts as two.
    if (s.pkMsg.size() > 30)
        return QStringLiteral("附加信息不能超过30个字符");
    // The password of an unlocked room is not checked; create() and update() store an empty one in
    // its place.
    if (s.isLock && s.password.size() != 6)
        return QStringLiteral("请输入6位密码");
    if (s.equipmentLimit < 0 || s.equipmentLimit > 2)
        return QStringLiteral("设备限制错误");
    return QString();
}

// place starts at 0 for the best count, and the pair goes to UserStore::reward() in this order.
// The better half, rounded up, gets the higher amounts. With 5 members half is 3: places 0 to 2
// get {3, 200}, {2, 100} and {1, 50}, and places 3 and 4 get {0, 20}.
QPair<int, int> PkRooms::rankReward(int place, int count)
{
    // The client's table (its result card shows these amounts).
    const int half = int(std::ceil(float(count) * 0.5f));
    if (place >= half)
        return {0, 20};
    // Reached only by the better half. With 8 members half is 4, so place 3 falls past the table
    // and gets {1, 30}.
    if (half >= 3) {
        static const QPair<int, int> top[] = {{3, 200}, {2, 100}, {1, 50}};
        return place < 3 ? top[place] : QPair<int, int>{1, 30};
    }
    // Rooms of 3 or 4 members. Below that half is 1 and the winner gets {1, 30}, also when playing
    // alone.
    if (half == 2)
        return place == 0 ? QPair<int, int>{1, 50} : QPair<int, int>{1, 30};
    return {1, 30};
}

// Callers take 0 or less as "in no room". One room per user is a rule that create() and enter()
// keep by asking here first; the statements that select a member by user_id alone depend on it.
qint64 PkRooms::roomOf(qint64 userId)
{
    return m_db.scalar(QStringLiteral("SELECT room_id FROM pk_members WHERE user_id = ?"), {userId})
        .toLongLong();
}

// Lists the members in joining order, which decides both ties in the ranking and who inherits a
// room in leave(). A failed query gives an empty list.
QList<PkRooms::Member> PkRooms::members(qint64 roomId)
{
    QList<Member> result;
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("SELECT m.user_id, u.name, u.user_img_url, m.count, m.is_ready"
                                  " FROM pk_members m JOIN users u ON u.id = m.user_id"
                                  " WHERE m.room_id = ? ORDER BY m.seq"),
                   {roomId}))
        return result;
    while (query.next()) {
        Member m;
        m.id = query.value(0).toLongLong();
        // Held beside the JSON as a plain number so that roomJson() can sort by it.
        m.count = query.value(3).toLongLong();
        m.json = QJsonObject{{QStringLiteral("id"), m.id},
                             {QStringLiteral("name"), query.value(1).toString()},
                             {QStringLiteral("userImgUrl"), query.value(2).toString()},
                             {QStringLiteral("count"), m.count},
                             {QStringLiteral("isReady"), query.value(4).toLongLong() != 0},
                             {QStringLiteral("pkRoomId"), roomId}};
        result.append(m);
    }
    return result;
}

// The full room, password included: callers strip it before it goes to anyone but the owner. An
// unknown room or a failed query gives an empty object, which callers test with isEmpty(). nowLen
// is counted from the member rows and not stored, so it always agrees with userList.
QJsonObject PkRooms::roomJson(qint64 roomId, bool sortByCount)
{
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("SELECT r.owner_id, u.name, u.user_img_url, r.pk_type,"
                                  " r.pk_count, r.pk_msg, r.is_lock, r.password, r.max_len,"
                                  " r.can_chat, r.equipment_limit, r.is_start, r.start_time"
                                  " FROM pk_rooms r LEFT JOIN users u ON u.id = r.owner_id"
                                  " WHERE r.id = ?"),
                   {roomId}) ||
        !query.next())
        return QJsonObject();
    QList<Member> list = members(roomId);
    if (sortByCount) {
        // Stable: members with equal counts keep their joining order.
        std::stable_sort(list.begin(), list.end(),
                         [](const Member &a, const Member &b) { return a.count > b.count; });
    }
    QJsonArray users;
    for (const Member &m : list)
        users.append(m.json);
    return QJsonObject{
        {QStringLiteral("id"), roomId},
        {QStringLiteral("userId"), query.value(0).toLongLong()},
        {QStringLiteral("userName"), query.value(1).toString()},
        {QStringLiteral("userImgUrl"), query.value(2).toString()},
        {QStringLiteral("pkType"), query.value(3).toInt()},
        {QStringLiteral("pkCount"), query.value(4).toInt()},
        {QStringLiteral("pkMsg"), query.value(5).toString()},
        {QStringLiteral("isLock"), query.value(6).toLongLong() != 0},
        {QStringLiteral("password"), query.value(7).toString()},
        {QStringLiteral("maxLen"), query.value(8).toInt()},
        {QStringLiteral("nowLen"), int(list.size())},
        {QStringLiteral("canChat"), query.value(9).toLongLong() != 0},
        {QStringLiteral("equipmentLimit"), query.value(10).toInt()},
        {QStringLiteral("isStart"), query.value(11).toLongLong() != 0},
        {QStringLiteral("startTime"), query.value(12).toLongLong()},
        {QStringLiteral("userList"), users},
    };
}

// Sends one frame to the room's present members and returns those for whom the channel's send()
// gave 0. The excluded member is neither sent to nor returned. To reach somebody who is being
// removed, call this before the row is deleted.
QList<qint64> PkRooms::sendToMembers(qint64 roomId, int type, const QString &msg, qint64 fromUserId,
                                     qint64 exceptUserId)
{
    const QJsonObject frame{{QStringLiteral("type"), type},
                            {QStringLiteral("msg"), msg},
                            {QStringLiteral("fromUserId"), fromUserId},
                            {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}};
    QList<qint64> away;
    for (const Member &m : members(roomId)) {
        if (m.id != exceptUserId && m_channel.send(m.id, frame) == 0)
            away.append(m.id);
    }
    return away;
}

// Keeps a frame's type and text for a member who could not be reached; tellMissed() delivers it,
// with created_at as the frame's time. kick() and close() call it inside their transaction, so the
// note and the removal stand or fall together.
bool PkRooms::keepMissed(qint64 userId, int type, const QString &msg)
{
    return m_db.exec(QStringLiteral("INSERT OR REPLACE INTO pk_missed(user_id, type, msg,"
                                    " created_at) VALUES(?, ?, ?, ?)"),
                     {userId, type, msg, QDateTime::currentMSecsSinceEpoch()});
}

// Deleting no row is not an error, so this can be called without knowing whether a note exists.
bool PkRooms::forgetMissed(qint64 userId)
{
    return m_db.exec(QStringLiteral("DELETE FROM pk_missed WHERE user_id = ?"), {userId});
}

// For frames that carry the whole room. Two texts are prepared once, and the member whose id
// equals the room's userId gets the one with the password. The owner is taken from the given room,
// not read again.
void PkRooms::sendRoom(qint64 roomId, int type, qint64 fromUserId, const QJsonObject &room,
                       qint64 exceptUserId)
{
    const qint64 owner = room.value(QStringLiteral("userId")).toInteger();
    const QString forOwner = compact(room);
    const QString forOthers = compact(withoutPassword(room));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Member &m : members(roomId)) {
        if (m.id == exceptUserId)
            continue;
        m_channel.send(m.id,
                       QJsonObject{{QStringLiteral("type"), type},
                                   {QStringLiteral("msg"), m.id == owner ? forOwner : forOthers},
                                   {QStringLiteral("fromUserId"), fromUserId},
                                   {QStringLiteral("time"), now}});
    }
}

ServiceReply PkRooms::list(qint64 offset, qint64 count)
{
    QSqlQuery query(m_db.db());
    // The limit is held to 1 to 100 and the offset to 0 or more: a count of 500 gives 100 rooms, a
    // count of 0 gives one. Newest rooms come first.
    if (!m_db.exec(query,
                   QStringLiteral("SELECT id FROM pk_rooms ORDER BY id DESC LIMIT ? OFFSET ?"),
                   {qBound(qint64(1), count, qint64(100)), qMax(qint64(0), offset)}))
        return failed();
    QList<qint64> ids;
    while (query.next())
        ids.append(query.value(0).toLongLong());
    QJsonArray rooms;
    for (qint64 id : ids) {
        const QJsonObject room = roomJson(id);
        // A room that cannot be read is left out and does not fail the whole list.
        if (!room.isEmpty())
            rooms.append(withoutPassword(room));
    }
    return ServiceReply::success(rooms);
}

// Creates the room with its owner as first member. The coins are only checked here, and start() is
// what charges them.
ServiceReply PkRooms::create(qint64 userId, const Settings &settings)
{
    const QString problem = check(settings);
    if (!problem.isEmpty())
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, problem);
    if (roomOf(userId) > 0)
        return forbidden(QStringLiteral("您当前仍在拼字房间中"));
    const QJsonObject me = m_users.userJson(userId, true);
    // Both kinds of coins count together towards the cost.
    if (me.value(QStringLiteral("coinCount")).toInteger() +
            me.value(QStringLiteral("tokenCoinCount")).toInteger() <
        START_COST)
        return forbidden(QStringLiteral("硬币不足，无法创建拼字房间"));
    // Room, membership and removed note are written as one, so a failure cannot leave a room
    // without its owner in it.
    if (!m_db.transaction())
        return failed();
    QSqlQuery query(m_db.db());
    bool ok = m_db.exec(
        query,
        QStringLiteral("INSERT INTO pk_rooms(owner_id, pk_type, pk_count, pk_msg,"
                       " is_lock, password, max_len, can_chat, equipment_limit,"
                       " created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {userId, settings.pkType, settings.pkCount, settings.pkMsg, settings.isLock ? 1 : 0,
         settings.isLock ? settings.password : QStringLiteral(""), settings.maxLen,
         settings.canChat ? 1 : 0, settings.equipmentLimit, QDateTime::currentMSecsSinceEpoch()});
    const qint64 roomId = query.lastInsertId().toLongLong();
    // The && chain stops at the first failure, so roomId is not used when the insert failed.
    // Forgetting the old note matters because onConnected() would otherwise deliver it once the
    // user has left this new room.
    ok = ok &&
         m_db.exec(QStringLiteral("INSERT INTO pk_members(room_id, user_id) VALUES(?, ?)"),
                   {roomId, userId}) &&
         forgetMissed(userId);
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return failed();
    }
    return ServiceReply::success(roomJson(roomId));
}

// The checks run in a fixed order, and the first that fails decides the message. Nothing is
// written until all have passed.
ServiceReply PkRooms::enter(qint64 userId, qint64 roomId, const QString &password,
                            const QString &equipment)
{
    const QJsonObject room = roomJson(roomId);
    if (room.isEmpty())
        return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("房间不存在"));
    const qint64 owner = room.value(QStringLiteral("userId")).toInteger();
    const qint64 current = roomOf(userId);
    // Comes before the other checks, so returning needs no password, free place or coins, and also
    // works during a round.
    if (current == roomId) // back in the room it never left
        return ServiceReply::success(owner == userId ? room : withoutPassword(room));
    if (current > 0)
        return forbidden(QStringLiteral("您已加入拼字房间，不能重复加入"));
    // A missing and a wrong password share the code -10 and differ only in the message.
    if (room.value(QStringLiteral("isLock")).toBool() &&
        password != room.value(QStringLiteral("password")).toString())
        return ServiceReply::refusal(-10, password.isEmpty() ? QStringLiteral("需要房间密码")
                                                             : QStringLiteral("房间密码错误"));
    if (room.value(QStringLiteral("isStart")).toBool())
        return forbidden(QStringLiteral("拼字已开始，无法加入"));
    if (room.value(QStringLiteral("nowLen")).toInt() >=
        room.value(QStringLiteral("maxLen")).toInt())
        return forbidden(QStringLiteral("房间人数已满"));
    if (!equipmentAllowed(room.value(QStringLiteral("equipmentLimit")).toInt(), equipment))
        return forbidden(QStringLiteral("当前设备无法加入该房间"));
    // As in create(), the balance is checked but not charged.
    const QJsonObject me = m_users.userJson(userId, true);
    if (me.value(QStringLiteral("coinCount")).toInteger() +
            me.value(QStringLiteral("tokenCoinCount")).toInteger() <
        START_COST)
        return forbidden(QStringLiteral("硬币不足，无法加入拼字房间"));
    if (!m_db.transaction())
        return failed();
    // A note from an earlier room is dropped together with the joining, for the same reason as in
    // create().
    if (!m_db.exec(QStringLiteral("INSERT INTO pk_members(room_id, user_id) VALUES(?, ?)"),
                   {roomId, userId}) ||
        !forgetMissed(userId) || !m_db.commit()) {
        m_db.rollback();
        return failed();
    }
    // The new row is read back so that the others get the member as stored. The joiner is left out
    // of the sending and gets the room in the reply.
    for (const Member &m : members(roomId)) {
        if (m.id == userId) {
            sendToMembers(roomId, UserJoin, compact(m.json), userId, userId);
            break;
        }
    }
    // Read again, because the room loaded at the top does not yet list the joiner.
    return ServiceReply::success(withoutPassword(roomJson(roomId)));
}

// Open to the owner only, and only between rounds. The members' ready flags are left as they are.
ServiceReply PkRooms::update(qint64 userId, const Settings &settings)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0)
        return notInRoom();
    const QJsonObject room = roomJson(roomId);
    if (room.value(QStringLiteral("userId")).toInteger() != userId)
        return forbidden(QStringLiteral("只有房主可以修改房间信息"));
    if (room.value(QStringLiteral("isStart")).toBool())
        return forbidden(QStringLiteral("拼字中，无法更变"));
    Settings checked = settings;
    // The device limit is fixed when the room is created: the stored value replaces the request's
    // before the check, and the UPDATE leaves the column out. An out-of-range limit in the request
    // therefore causes no refusal.
    checked.equipmentLimit = room.value(QStringLiteral("equipmentLimit")).toInt();
    const QString problem = check(checked);
    if (!problem.isEmpty())
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, problem);
    // With 4 members present a maximum of 3 is refused and 4 is accepted.
    if (checked.maxLen < room.value(QStringLiteral("nowLen")).toInt())
        return ServiceReply::refusal(ServiceReply::CodeBadRequest,
                                     QStringLiteral("房间人数不能少于当前人数"));
    if (!m_db.exec(QStringLiteral("UPDATE pk_rooms SET pk_type = ?, pk_count = ?, pk_msg = ?,"
                                  " is_lock = ?, password = ?, max_len = ?, can_chat = ?"
                                  " WHERE id = ?"),
                   {checked.pkType, checked.pkCount, checked.pkMsg, checked.isLock ? 1 : 0,
                    checked.isLock ? checked.password : QStringLiteral(""), checked.maxLen,
                    checked.canChat ? 1 : 0, roomId}))
        return failed();
    // Read again after the UPDATE so that the frame shows the new settings.
    sendRoom(roomId, RoomChanged, userId, roomJson(roomId));
    return ServiceReply::success();
}

// Ready flags are frozen while a round runs, and finish() clears them for the next one.
ServiceReply PkRooms::prepare(qint64 userId, bool ready)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0)
        return notInRoom();
    if (roomJson(roomId).value(QStringLiteral("isStart")).toBool())
        return forbidden(QStringLiteral("拼字中，无法更变"));
    if (!m_db.exec(QStringLiteral("UPDATE pk_members SET is_ready = ? WHERE user_id = ?"),
                   {ready ? 1 : 0, userId}))
        return failed();
    // The member who asked learns it from the reply.
    sendToMembers(roomId, Ready, ready ? QStringLiteral("true") : QStringLiteral("false"), userId,
                  userId);
    return ServiceReply::success();
}

// Starts a round for the whole room: every member pays START_COST or nobody does. The reply and
// the PkStart frame carry the same room, read after the commit, so all see the same start time.
ServiceReply PkRooms::start(qint64 userId)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0)
        return notInRoom();
    const QJsonObject room = roomJson(roomId);
    if (room.value(QStringLiteral("userId")).toInteger() != userId)
        return forbidden(QStringLiteral("只有房主可以开始拼字"));
    if (room.value(QStringLiteral("isStart")).toBool())
        return forbidden(QStringLiteral("拼字已开始"));
    const QList<Member> list = members(roomId);
    for (const Member &m : list) {
        // The owner's own flag is not asked for, since starting is the owner's consent. An owner
        // alone in the room can start.
        if (m.id != userId && !m.json.value(QStringLiteral("isReady")).toBool())
            return forbidden(QStringLiteral("还有成员未准备"));
    }
    if (!m_db.transaction())
        return failed();
    // Charged inside the transaction: if the third of three members is short of coins, the
    // rollback also undoes the charges of the first two. The refusal names the member who could
    // not pay.
    for (const Member &m : list) {
        if (!m_users.spendCoins(m.id, START_COST)) {
            m_db.rollback();
            return forbidden(QStringLiteral("成员【%1】硬币不足")
                                 .arg(m.json.value(QStringLiteral("name")).toString()));
        }
    }
    // Counters are cleared here and not in finish(), so the last result stays readable until the
    // next round. start_time is the limit by which onRecords() tells which records count.
    const bool ok =
        m_db.exec(QStringLiteral("UPDATE pk_rooms SET is_start = 1, start_time = ? WHERE id = ?"),
                  {QDateTime::currentMSecsSinceEpoch(), roomId}) &&
        m_db.exec(QStringLiteral("UPDATE pk_members SET count = 0, words = 0, use_time = 0"
                                 " WHERE room_id = ?"),
                  {roomId});
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return failed();
    }
    const QJsonObject started = roomJson(roomId);
    // The owner who started learns it from the reply.
    sendRoom(roomId, PkStart, 0, started, userId);
    return ServiceReply::success(started);
}

// The owner may remove a member at any time, also during a round.
ServiceReply PkRooms::kick(qint64 userId, qint64 kickedId)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0)
        return notInRoom();
    if (roomJson(roomId).value(QStringLiteral("userId")).toInteger() != userId)
        return forbidden(QStringLiteral("只有房主可以踢出成员"));
    if (kickedId == userId)
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("不能踢出自己"));
    // Also refuses a user who is in another room, so the DELETE by user_id below cannot touch a
    // different room.
    if (roomOf(kickedId) != roomId)
        return ServiceReply::refusal(ServiceReply::CodeNotFound,
                                     QStringLiteral("该用户不在房间中"));
    // Every other member hears of it, the removed one included; the owner
    // who kicked learns it from the reply. A removed member whose channel is
    // down is told when it is back.
    const QString kick = QString::number(kickedId);
    // Sent before the DELETE, because sendToMembers() finds its recipients in pk_members and would
    // no longer reach the removed member.
    const bool away = sendToMembers(roomId, Kick, kick, 0, userId).contains(kickedId);
    if (!m_db.transaction())
        return failed();
    if (!m_db.exec(QStringLiteral("DELETE FROM pk_members WHERE user_id = ?"), {kickedId}) ||
        (away && !keepMissed(kickedId, Kick, kick)) || !m_db.commit()) {
        m_db.rollback();
        return failed();
    }
    return ServiceReply::success();
}

// Leaving is possible at any time, also during a round. The room goes with its last member and
// otherwise always keeps an owner who is in it.
ServiceReply PkRooms::leave(qint64 userId)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0)
        return notInRoom();
    qint64 owner = roomJson(roomId).value(QStringLiteral("userId")).toInteger();
    if (!m_db.transaction())
        return failed();
    bool ok = m_db.exec(QStringLiteral("DELETE FROM pk_members WHERE user_id = ?"), {userId});
    // Read after the DELETE and inside the transaction, so it holds only those who stay.
    const QList<Member> rest = members(roomId);
    if (ok && rest.isEmpty()) {
        ok = m_db.exec(QStringLiteral("DELETE FROM pk_rooms WHERE id = ?"), {roomId});
    } else if (ok && owner == userId) {
        owner = rest.first().id; // the longest-standing member takes over
        ok = m_db.exec(QStringLiteral("UPDATE pk_rooms SET owner_id = ? WHERE id = ?"),
                       {owner, roomId});
    }
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return failed();
    }
    // The text is the owner's id after the departure, changed or not, and fromUserId tells who
    // left. If owner 7 leaves 9 and 12 behind, in that joining order, both get "9" from 7.
    if (!rest.isEmpty())
        sendToMembers(roomId, UserLeave, QString::number(owner), userId);
    return ServiceReply::success();
}

// Adds a user's new day records to the round in progress. Without a room, a running round or a
// record made since the start, nothing changes.
void PkRooms::onRecords(qint64 userId, const QList<DayRecordStore::Record> &records)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0 || records.isEmpty())
        return;
    const QJsonObject room = roomJson(roomId);
    if (!room.value(QStringLiteral("isStart")).toBool())
        return;
    const qint64 startTime = room.value(QStringLiteral("startTime")).toInteger();
    qint64 words = 0, useTime = 0;
    bool counted = false;
    for (const DayRecordStore::Record &r : records) {
        // Work from before the start does not score; a record made in the very millisecond of the
        // start does.
        if (r.createAt < startTime)
            continue;
        words += r.count;
        useTime += r.useTime;
        // A flag of its own, because the words may add up to 0 while the writing time does not.
        counted = true;
    }
    if (!counted)
        return;
    // Word rooms count words, time rooms whole minutes of writing.
    const bool minutes = room.value(QStringLiteral("pkType")).toInt() % 2 == 1;
    // SQL evaluates the right-hand sides with the old column values, so the CASE adds the new
    // amounts again. Time is summed in milliseconds and divided only for count: two reports of
    // 45000 make 90000 and count as 1 minute, where each alone would give 0. A negative total
    // shows as 0, but words keeps the real sum.
    if (!m_db.exec(
            QStringLiteral("UPDATE pk_members SET words = words + ?, use_time = use_time + ?,"
                           " count = MAX(0, CASE WHEN ? THEN (use_time + ?) / 60000"
                           " ELSE words + ? END) WHERE user_id = ?"),
            {words, useTime, minutes ? 1 : 0, useTime, words, userId}))
        return;
    qint64 count = 0;
    // The member is read back to send the count the database worked out. This goes out before the
    // target is tested, so the room hears the final count ahead of PkEnd.
    for (const Member &m : members(roomId)) {
        if (m.id == userId) {
            count = m.count;
            sendToMembers(roomId, UserUpdate, compact(m.json), 0);
        }
    }
    // The first member to reach the target ends the round for everyone. Time rooms end here too,
    // by that member's minutes of writing and not by the clock.
    if (count >= room.value(QStringLiteral("pkCount")).toInteger())
        finish(roomId);
}

// Ends the round: rewards everyone by rank and reopens the room. The rewards share a transaction
// with the reset of is_start, so a failed end is rolled back as a whole; the round then goes on,
// and the next counted record of a member at the target tries again.
void PkRooms::finish(qint64 roomId)
{
    // Taken before anything is changed and sorted by count, highest first, so an index in ranked
    // is the member's place.
    const QJsonObject room = roomJson(roomId, true);
    const QJsonArray ranked = room.value(QStringLiteral("userList")).toArray();
    if (!m_db.transaction())
        return;
    for (int place = 0; place < ranked.size(); ++place) {
        const QPair<int, int> reward = rankReward(place, int(ranked.size()));
        m_users.reward(ranked.at(place).toObject().value(QStringLiteral("id")).toInteger(),
                       reward.first, reward.second);
    }
    const bool ok =
        m_db.exec(QStringLiteral("UPDATE pk_rooms SET is_start = 0 WHERE id = ?"), {roomId}) &&
        m_db.exec(QStringLiteral("UPDATE pk_members SET is_ready = 0 WHERE room_id = ?"), {roomId});
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        qCWarning(lcService) << "PkRooms::finish: cannot end room" << roomId;
        return;
    }
    // The room as the round left it: members by count for the result, and
    // waiting again as recorded above, so that the next round can begin.
    QJsonObject ended = room;
    ended.insert(QStringLiteral("isStart"), false);
    QJsonArray waiting;
    for (const QJsonValue &user : ranked) {
        QJsonObject member = user.toObject();
        member.insert(QStringLiteral("isReady"), false);
        waiting.append(member);
    }
    ended.insert(QStringLiteral("userList"), waiting);
    // Sender 0, because no user ends a round.
    sendRoom(roomId, PkEnd, 0, ended);
}

// Brings a new connection up to date: a member gets the room as it is now, anyone else the note
// kept while away, if there is one. The frame goes to this socket and not through send(), which
// addresses the user.
void PkRooms::onConnected(qint64 userId, QWebSocket *socket)
{
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0) {
        tellMissed(userId, socket);
        return;
    }
    QJsonObject room = roomJson(roomId);
    // The same rule as in sendRoom(): only the owner's copy keeps the password.
    if (room.value(QStringLiteral("userId")).toInteger() != userId)
        room = withoutPassword(room);
    ChannelServer::sendTo(
        socket, QJsonObject{{QStringLiteral("type"), int(RoomInfo)},
                            {QStringLiteral("msg"), compact(room)},
                            {QStringLiteral("fromUserId"), 0},
                            {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}});
}

void PkRooms::tellMissed(qint64 userId, QWebSocket *socket)
{
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query,
                   QStringLiteral("SELECT type, msg, created_at FROM pk_missed WHERE user_id = ?"),
                   {userId}) ||
        !query.next())
        return;
    // Carries the time the note was kept, not the time of delivery.
    const QJsonObject frame{{QStringLiteral("type"), query.value(0).toInt()},
                            {QStringLiteral("msg"), query.value(1).toString()},
                            {QStringLiteral("fromUserId"), 0},
                            {QStringLiteral("time"), query.value(2).toLongLong()}};
    // Ends the SELECT before the DELETE on the same table; the frame already holds its own copies
    // of the values.
    query.finish();
    // Told once: a later connection hears nothing more of it.
    if (!forgetMissed(userId))
        return;
    ChannelServer::sendTo(socket, frame);
}

void PkRooms::onText(qint64 userId, const QString &text)
{
    // Clients send chat only: {"type":0,"msg":text}; anything else is dropped.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject frame = doc.object();
    const QJsonValue type = frame.value(QStringLiteral("type"));
    const QJsonValue msg = frame.value(QStringLiteral("msg"));
    if (!type.isDouble() || type.toDouble() != 0 || !msg.isString())
        return;
    const QString chat = msg.toString();
    // Blank and overlong lines are dropped without an answer. The trimming is for this test only,
    // and the text is passed on as typed.
    if (chat.trimmed().isEmpty() || chat.size() > MAX_CHAT)
        return;
    const qint64 roomId = roomOf(userId);
    if (roomId <= 0)
        return;
    const QJsonObject room = roomJson(roomId);
    // canChat matters only during a round; between rounds everyone in the room can chat.
    if (room.value(QStringLiteral("isStart")).toBool() &&
        !room.value(QStringLiteral("canChat")).toBool()) {
        // Nobody gets the line, and the sender is told so: left unanswered
        // it would look sent.
        m_channel.send(
            userId,
            QJsonObject{{QStringLiteral("type"), int(ChatRefused)},
                        {QStringLiteral("msg"), chat},
                        {QStringLiteral("reason"), QStringLiteral("拼字中，本房间不允许聊天")},
                        {QStringLiteral("fromUserId"), 0},
                        {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}});
        return;
    }
    // The sender is left out and gets no echo of the line.
    sendToMembers(roomId, ChatMessage, chat, userId, userId);
}

// Removes a room with all its members. The result is false for an unknown room and for a failed
// write, which leaves the room in place.
bool PkRooms::close(qint64 roomId, const QString &reason)
{
    if (roomJson(roomId).isEmpty())
        return false;
    // Members whose channel is down are told when it is back.
    const QList<qint64> away = sendToMembers(roomId, RoomClose, reason, 0);
    if (!m_db.transaction())
        return false;
    // Comes after the sending above, which needs the member rows to find its recipients.
    bool ok = m_db.exec(QStringLiteral("DELETE FROM pk_members WHERE room_id = ?"), {roomId}) &&
              m_db.exec(QStringLiteral("DELETE FROM pk_rooms WHERE id = ?"), {roomId});
    // Kept in the same transaction as the deletes, so an absent member has a note exactly when the
    // room is really gone.
    for (qint64 member : away)
        ok = ok && keepMissed(member, RoomClose, reason);
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}
