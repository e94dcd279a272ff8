/*
 * Keeps the competition state and offers static functions on it. Each of them looks up its state
 * through activeState, so a Scope placed around a call redirects the client, the room, the chat
 * and the input counter together. Bus events go out through post, which notes the sending state
 * for the time of delivery so that receivers can ask isForeignPost. The statics have no locking
 * and rely on being used from one thread.
 */
#include "competition/pkroommanager.h"

#include "competition/competitionlog.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "lock/lockutil.h"
#include "net/cloudutil.h"
#include "net/pknotice.h"
#include "net/pkwebsocketclient.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

PkRoomState &ownState()
{
    static PkRoomState state;
    return state;
}

// Null stands for the process's own state here; s_poster below is null unless a post is being
// delivered.
PkRoomState *s_active = nullptr;
const PkRoomState *s_poster = nullptr;

PkRoomManager::LockStarter &lockStarter()
{
    static PkRoomManager::LockStarter starter;
    return starter;
}

const int MinWords = 500;
const int MaxWords = 10000;
const int MinMinutes = 10;
const int MaxMinutes = 120;

} // namespace

PkRoomState::~PkRoomState()
{
    // A client still held here outlived its panel; without an application
    // (process exit) it is left to the system.
    if (QCoreApplication::instance())
        delete client;
}

PkRoomState *PkRoomManager::processState()
{
    return &ownState();
}

PkRoomState *PkRoomManager::activeState()
{
    return s_active ? s_active : &ownState();
}

// Scopes may be nested, as each one puts back the state it found; they must therefore end in the
// reverse order of their creation.
PkRoomManager::Scope::Scope(PkRoomState *state)
    : m_previous(s_active)
{
    s_active = state;
}

PkRoomManager::Scope::~Scope()
{
    s_active = m_previous;
}

PkWebSocketClient *PkRoomManager::createClient()
{
    destroyClient();
    PkRoomState *state = activeState();
    // Noted once per client: myUserId keeps returning this id even if the login changes, until
    // reset or the next createClient.
    state->userId = CloudUtil::getUserId();
    state->client = new PkWebSocketClient;
    return state->client;
}

void PkRoomManager::destroyClient()
{
    PkRoomState *state = activeState();
    PkWebSocketClient *client = state->client;
    if (!client)
        return;
    // Cleared before the disconnect, so that code reacting to the drop finds no client and a
    // nested destroyClient returns at once.
    state->client = nullptr;
    // The client reports its drop before its connections are cut.
    client->doDisconnect();
    client->disconnect();
    client->deleteLater();
}

PkWebSocketClient *PkRoomManager::getClient()
{
    return activeState()->client;
}

bool PkRoomManager::isInRoom()
{
    const PkRoom &room = activeState()->room;
    return !room.isEmpty() && room.getId() >= 1;
}

PkRoom &PkRoomManager::getCurrentRoom()
{
    return activeState()->room;
}

void PkRoomManager::setCurrentRoom(const PkRoom &room)
{
    PkRoom &current = activeState()->room;
    // getCurrentRoom hands out a reference, so a caller may pass the current room itself back in.
    if (&current == &room)
        return;
    current = room;
}

const QList<QSharedPointer<ChatContent>> &PkRoomManager::getChatList()
{
    return activeState()->chatList;
}

void PkRoomManager::appendChat(int type, qint64 userId, const QString &content,
                               const QDateTime &time)
{
    QList<QSharedPointer<ChatContent>> &list = activeState()->chatList;
    const QDateTime at = time.isValid() ? time : QDateTime::currentDateTime();
    // After a line at 12:00:00, one at 12:03:00 (180 s) gets no divider and one at 12:03:01 does.
    // A line with an earlier time than the last gives a negative gap and no divider.
    const bool divider =
        list.isEmpty() ||
        at.toSecsSinceEpoch() - list.last()->createdAt().toSecsSinceEpoch() > DividerGapSeconds;
    if (divider) {
        list.append(QSharedPointer<ChatContent>::create(QVariant(), 0, 0, QString(),
                                                        ChatContentType::TimeDivider, at, at));
    }
    list.append(QSharedPointer<ChatContent>::create(QVariant(), 0, userId, content, type, at, at));
    // One call can add two entries, so a chat of 200 may reach 202 and is then cut to 152.
    if (list.size() > MaxChatLines)
        list.erase(list.begin(), list.begin() + TrimChatLines);
}

bool PkRoomManager::refuseChat(const QString &text, const QString &reason)
{
    static const QString Failed = QStringLiteral("发送失败");
    QList<QSharedPointer<ChatContent>> &list = activeState()->chatList;
    const qint64 me = myUserId();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const ChatContent &line = *list.at(i);
        if (line.type() != ChatContentType::Text || line.userId() != me || line.content() != text)
            continue;
        // A refused line has its notice directly behind it. If the same text was sent twice and
        // both were refused, the first refusal marks the newer line and the second finds it marked
        // and goes on to the older one.
        const bool marked = i + 1 < list.size() &&
                            list.at(i + 1)->type() == ChatContentType::NoticeLine &&
                            list.at(i + 1)->content().startsWith(Failed);
        if (marked)
            continue;
        // The notice takes the time of its line, which keeps the list in time order.
        const QDateTime at = line.createdAt();
        list.insert(i + 1, QSharedPointer<ChatContent>::create(
                               QVariant(), 0, 0,
                               reason.isEmpty() ? Failed : Failed + QStringLiteral("，") + reason,
                               ChatContentType::NoticeLine, at, at));
        if (list.size() > MaxChatLines)
            list.erase(list.begin(), list.begin() + TrimChatLines);
        return true;
    }
    return false;
}

bool PkRoomManager::sendChat(int type, const QString &msg)
{
    PkNotice notice{QJsonObject()};
    notice.setType(type);
    notice.setMsg(msg);
    PkWebSocketClient *client = getClient();
    if (!client)
        return false;
    const QByteArray text = QJsonDocument(notice.getJson()).toJson(QJsonDocument::Compact);
    return client->sendMessage(QString::fromUtf8(text));
}

// Only the better half, rounded up, earns coins. With 5 members half is 3: places 0 to 2 get 3, 2
// and 1 coins, places 3 and 4 get 20 experience only. With 8 members place 3 reaches the table's
// last entry, which also serves all later places within the half. One or two members make half 1,
// so place 0 gets {1, 30}.
QPair<int, int> PkRoomManager::getRankReward(int place, int userCount)
{
    const int half = int(std::ceil(float(userCount) * 0.5f));
    if (place < 0 || place >= half)
        return {0, 20};
    if (half >= 3) {
        static const QPair<int, int> table[] = {{3, 200}, {2, 100}, {1, 50}, {1, 30}};
        return table[std::min(place, 3)];
    }
    if (half == 2)
        return place == 0 ? QPair<int, int>(1, 50) : QPair<int, int>(1, 30);
    return {1, 30};
}

// With userId back at 0, myUserId falls back to the login. The input counter is not touched, here
// or in createClient, so it runs on from room to room.
void PkRoomManager::reset()
{
    PkRoomState *state = activeState();
    state->chatList.clear();
    state->room = PkRoom();
    state->userId = 0;
}

void PkRoomManager::addInputCount(qint64 count)
{
    PkRoomState *state = activeState();
    if (state->client)
        state->inputCount += count;
}

qint64 PkRoomManager::getInputCount()
{
    return activeState()->inputCount;
}

qint64 PkRoomManager::myUserId()
{
    const qint64 id = activeState()->userId;
    return id != 0 ? id : CloudUtil::getUserId();
}

// Odd types count minutes, even ones words: type 3 with 5 becomes 10 minutes, type 2 with 20000
// becomes 10000 words.
int PkRoomManager::clampLockTarget(int pkType, int count)
{
    if (pkType % 2 != 0)
        return std::clamp(count, MinMinutes, MaxMinutes);
    return std::clamp(count, MinWords, MaxWords);
}

bool PkRoomManager::startRoomLock(const PkRoom &room)
{
    const int type = room.getPkType();
    if (type < 2)
        return false;
    const bool timeType = type % 2 != 0;
    const int count = clampLockTarget(type, room.getPkCount());
    if (count != room.getPkCount())
        qCInfo(lcPk) << "PkRoomManager::startRoomLock: target" << room.getPkCount()
                     << "outside the room range, locking" << count;
    if (lockStarter())
        lockStarter()(timeType, count);
    else
        LockUtil::startLock(timeType, count);
    return true;
}

void PkRoomManager::sortMembers(PkRoom &room)
{
    room.sortUserList();
}

void PkRoomManager::post(int event, void *payload)
{
    // A receiver may post again during delivery; restoring the previous value keeps the outer
    // event's sender right for the receivers still to come.
    const PkRoomState *previous = s_poster;
    s_poster = activeState();
    EventBus::post(event, payload);
    s_poster = previous;
}

bool PkRoomManager::isForeignPost(int event, const PkRoomState *mine)
{
    // Room events are recognised by their range, so the ids between these two must stay contiguous
    // and hold room events only.
    const bool roomEvent = event >= BusEvent::pkRoomConnect && event <= BusEvent::joinPkRoom;
    return roomEvent && s_poster && s_poster != mine;
}

void PkRoomManager::setLockStarter(LockStarter starter)
{
    lockStarter() = std::move(starter);
}
