#pragma once

// The "type" of a frame of the notice channel. Chat covers every value below
// System (negative ones too): a line from "fromUserId" whose content type is
// the value itself. From System + 1 to NotChat - 1 the frame echoes a line this
// user sent from another device; its content type is the value less
// SelfEchoBase. From NotChat on nothing is stored.
namespace ChatNoticeType {
enum Type : int
{
    Chat = 0,           // a text line; other values below System carry other kinds
    System = 100,       // a notice of the service, kept in the system dialog
    SelfEchoBase = 110, // own line from another device: content type = type - 110
    NotChat = 200,      // this value and every one above: not a chat line
};
} // namespace ChatNoticeType
