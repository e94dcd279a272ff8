#pragma once

// Where a chat line list is shown: a private conversation, or a competition
// room's chat, which names the other members above their lines.
namespace ChatListMode {
enum Mode : int
{
    Private = 0,
    Room = 1,
};
} // namespace ChatListMode

// The roles of the chat line list.
namespace ChatRole {
enum Role : int
{
    Item = 256,   // QSharedPointer<ChatContent>
    IsSelf = 257, // bool: the line's author is the signed-in user
    Mode = 258,   // the list's ChatListMode
};
} // namespace ChatRole
