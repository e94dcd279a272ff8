#pragma once

// A room's "pkType": the parity gives the unit of the target (even words, odd
// minutes); 2 and above are locked rooms, which start the writing lock.
namespace PkRoomType {
enum Type : int
{
    Words = 0,
    Time = 1,
    LockWords = 2,
    LockTime = 3,
};
}

// A room's "equipmentLimit": which devices may take part.
namespace PkEquipmentLimit {
enum Limit : int
{
    Any = 0,
    PhoneOnly = 1, // not offered by the form; rooms made elsewhere can carry it
    PcOnly = 2,
};
}

// The competition channel's state as the room panel shows it.
namespace PkConnectState {
enum State : int
{
    Connecting = 0,
    Connected = 1,
    Disconnected = 2,
    // No channel on purpose: not in a room after leaving, removal or closing.
    NotConnected = 3,
};
}

// The "type" of a competition channel frame.
namespace PkNoticeType {
enum Type : int
{
    Chat = 0, // the only frame the client sends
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
    // A chat line of this user that the room did not take: "msg" the line,
    // "reason" why. Services without it stay silent.
    ChatRefused = 211,
};
}
