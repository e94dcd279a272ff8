#pragma once

#include "service/dayrecordstore.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

QT_BEGIN_NAMESPACE
class QWebSocket;
QT_END_NAMESPACE

class ChannelServer;
class ServiceDatabase;
class ServiceReply;
class UserStore;

// Competition rooms: their state in SQLite and the frames of the competition
// channel. The service decides what the client cannot: the sender of a
// frame is the session's user; frames go to room members only; the chat
// frame (206) is built here and never echoed to its sender, nor are the
// start (203), ready (207) and kick (209) frames, which the reply tells; a
// chat line the room does not take (a round running without chat) reaches
// nobody and its sender alone is told so (211, with the line and the
// reason), so that it never looks sent; a member removed (kicked, or the
// room closed) while its channel is down gets that frame when the channel is
// back, once, unless it is in a room again by then; the password
// reaches the owner only; only the owner updates, kicks or starts; settings
// are range-checked; the start costs every member 2 coins and the end pays
// the rank rewards of the client's table, ties ranked in joining order.
class PkRooms
{
public:
    // The room settings a client may set.
    struct Settings
    {
        int pkType = 0;
        int pkCount = 2000;
        QString pkMsg;
        bool isLock = false;
        QString password;
        int maxLen = 10;
        bool canChat = false;
        int equipmentLimit = 0;
    };

    // Frame types of the competition channel.
    enum FrameType
    {
        Chat = 0,
        RoomChanged = 200,
        UserJoin = 201,
        UserLeave = 202,
        PkStart = 203,
        PkEnd = 204,
        RoomInfo = 205,
        ChatMessage = 206,
        Ready = 207,
        UserUpdate = 208,
        Kick = 209,
        RoomClose = 210,
        // To the sender alone: "msg" the refused line, "reason" why.
        ChatRefused = 211,
    };

    static constexpr int START_COST = 2;
    static constexpr int MAX_CHAT = 1000;

    PkRooms(ServiceDatabase &db, UserStore &users, ChannelServer &channel);

    ServiceReply list(qint64 offset, qint64 count);
    ServiceReply create(qint64 userId, const Settings &settings);
    ServiceReply enter(qint64 userId, qint64 roomId, const QString &password,
                       const QString &equipment);
    ServiceReply update(qint64 userId, const Settings &settings);
    ServiceReply prepare(qint64 userId, bool ready);
    ServiceReply start(qint64 userId);
    ServiceReply kick(qint64 userId, qint64 kickedId);
    ServiceReply leave(qint64 userId);

    // New writing records of a user: progress in a running room, and its end.
    void onRecords(qint64 userId, const QList<DayRecordStore::Record> &records);
    // The channel: a client connected (205 when in a room, else the removal
    // it missed), a client sent a frame.
    void onConnected(qint64 userId, QWebSocket *socket);
    void onText(qint64 userId, const QString &text);
    // Closes a room (210 with the reason to every member); false when there is none.
    bool close(qint64 roomId, const QString &reason);

    // An empty text when the settings are in range, else the message.
    static QString check(const Settings &settings);
    // {token coins, experience} for a 0-based place among count members.
    static QPair<int, int> rankReward(int place, int count);

private:
    struct Member
    {
        qint64 id = 0;
        qint64 count = 0;
        QJsonObject json; // PkUser
    };

    qint64 roomOf(qint64 userId);
    QList<Member> members(qint64 roomId);
    // The room as the owner sees it (with "password"); empty when there is none.
    QJsonObject roomJson(qint64 roomId, bool sortByCount = false);
    // Sends a frame to every member; returns the members it reached on no
    // connection. A room frame shows the password to the owner only.
    QList<qint64> sendToMembers(qint64 roomId, int type, const QString &msg, qint64 fromUserId,
                                qint64 exceptUserId = 0);
    void sendRoom(qint64 roomId, int type, qint64 fromUserId, const QJsonObject &room,
                  qint64 exceptUserId = 0);
    void finish(qint64 roomId);
    // The removal frame of a member who did not get it, kept for its next
    // connection (one per user, the latest).
    bool keepMissed(qint64 userId, int type, const QString &msg);
    bool forgetMissed(qint64 userId);
    // Sends a kept removal to a connection of a user in no room, and forgets it.
    void tellMissed(qint64 userId, QWebSocket *socket);

    ServiceDatabase &m_db;
    UserStore &m_users;
    ChannelServer &m_channel;
};
