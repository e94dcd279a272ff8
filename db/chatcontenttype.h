#pragma once

// The kinds of a chat line, stored in its type column and shared with the
// competition-room chat. Unscoped so a stored type compares and switches
// against them directly.
namespace ChatContentType {
enum Type : int
{
    NoticeLine = -3,    // centred notice, e.g. a failed send
    SystemMessage = -2, // a line of the system-message conversation; never divided
    TimeDivider = -1,   // shows its createdAt; no content
    Text = 0,
    PkInvitation = 3, // content: the room as JSON text
    PkResult = 100,   // content: the finished room as JSON text; room chat only
};
} // namespace ChatContentType
