#pragma once

#include "net/pkroom.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <functional>

class ChatContent;
class PkWebSocketClient;

// The competition state of one desktop: the channel client, the room the
// user is in and that room's chat. The program has one (processState());
// a test may build more to run two desktops in one process.
struct PkRoomState
{
    PkRoomState() = default;
    ~PkRoomState();
    PkRoomState(const PkRoomState &) = delete;
    PkRoomState &operator=(const PkRoomState &) = delete;

    PkWebSocketClient *client = nullptr;
    PkRoom room;
    QList<QSharedPointer<ChatContent>> chatList;
    // The user the client was opened for (0 until then).
    qint64 userId = 0;
    // Words typed while a client exists, as the edit page reports them.
    qint64 inputCount = 0;
};

// The process-wide competition state: the one client of the competition
// channel, the current room and the room chat (never stored). Everything here
// runs on the GUI thread and works on the active state, which is the
// process's own unless a Scope has activated another.
class PkRoomManager
{
public:
    static const int MaxChatLines = 200;
    static const int TrimChatLines = 50;
    // Lines further apart than this (in seconds) get a time divider between them.
    static const int DividerGapSeconds = 180;

    // Replaces any client (as destroyClient does) by a new one that starts
    // connecting at once with the login of this moment.
    static PkWebSocketClient *createClient();
    // Disconnects the client, cuts its connections and deletes it later; safe without one.
    static void destroyClient();
    static PkWebSocketClient *getClient();

    // In a room: the current room has an id of at least 1.
    static bool isInRoom();
    // The current room itself; windows keep its address and see every change.
    static PkRoom &getCurrentRoom();
    // Replaces the current room's JSON and member list by those of room.
    static void setCurrentRoom(const PkRoom &room);
    static const QList<QSharedPointer<ChatContent>> &getChatList();
    // Appends a line (a null time means now), after a time divider when the
    // list is empty or the last line is more than 180 s older; over 200 lines
    // the oldest 50 go.
    static void appendChat(int type, qint64 userId, const QString &content,
                           const QDateTime &time = QDateTime());
    // One frame {"type","msg"} on the channel; false without a client or when
    // the socket did not take it.
    static bool sendChat(int type, const QString &msg);
    // The service refused a line the user sent: the notice "发送失败，" and the
    // reason goes right after the user's latest own line with that text not
    // marked so yet. False, and nothing added, when the chat holds no such
    // line (the user sent it from another desktop).
    static bool refuseChat(const QString &text, const QString &reason);
    // {token coins, experience} for a place (0-based) among userCount members.
    static QPair<int, int> getRankReward(int place, int userCount);
    // Empties the chat and the current room; the client stays.
    static void reset();
    // Adds typed words to the input counter while a client exists; otherwise nothing.
    static void addInputCount(qint64 count);
    static qint64 getInputCount();

    // The user of the active state's channel, or the logged-in user before one was opened.
    static qint64 myUserId();

    // A room's target as a writing lock may take it: within the room ranges
    // (10-120 minutes for odd types, 500-10000 words for even ones).
    static int clampLockTarget(int pkType, int count);
    // Starts the writing lock for a locked room type (2 and above) with the
    // clamped target; false (and nothing started) for the other types.
    static bool startRoomLock(const PkRoom &room);

    // Sorts members by "count", most first, keeping the service's order for
    // ties, so every list and the result card show the same places.
    static void sortMembers(PkRoom &room);

    // ---- desktops ----

    static PkRoomState *processState();
    static PkRoomState *activeState();

    // Makes a state the active one for its lifetime.
    class Scope
    {
    public:
        explicit Scope(PkRoomState *state);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        PkRoomState *m_previous;
    };

    // Posts a competition bus event on behalf of the active state.
    static void post(int event, void *payload = nullptr);
    // True while a competition event posted on behalf of another state than
    // `mine` is delivered: the receivers of one desktop ignore another
    // desktop's room events (other events, such as the lock's, are for all).
    static bool isForeignPost(int event, const PkRoomState *mine);

    // Used by startRoomLock; null restores LockUtil::startLock.
    using LockStarter = std::function<void(bool timeType, int count)>;
    static void setLockStarter(LockStarter starter);
};
