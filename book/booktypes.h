#pragma once

// State of a book, volume or chapter against its cloud copy: a bit set kept in
// memory only. Readers test (value & Conflict) == Conflict for a conflict.
namespace CloudStatus {
enum : int
{
    NotComputed = 0,
    Synced = 1,
    NeedUpload = 2,
    NeedPull = 4,
    Conflict = 6,
    Error = 8,
    NoLocalTextTime = 16, // the chapter's text exists only in the cloud
};
}

// Kinds of volume rows.
namespace SubType {
enum : int
{
    Normal = 0,
    Relate = 1,  // the related-material volume, always ordered first
    Outline = 2, // the outline; its chapters are the outline entries
};
}

// Which list holds the remembered selection of a book.
namespace SelectType {
enum : int
{
    Chapter = 0,
    Outline = 1,
};
}

// What a move to the recycle bin does to the record's link with its cloud copy (cloud id,
// key, the cloud's times and digest).
enum class CloudCopy
{
    Gone,          // deleted in the cloud already: the link goes with the move
    DeletionAsked, // its deletion is asked for: the link stays until the cloud confirms it
};
