#pragma once

// The event ids of the event bus and what each carries as its payload. The
// payload belongs to the poster; a receiver reads it during the call only.
// Ids 8, 9 and 37 are also posted from worker threads (queued to GUI
// receivers), so their payloads are objects that outlive the delivery.
enum BusEvent : int
{
    openBook = 1,             // QSharedPointer<OneBook>*: open the book's editing tab
    closeBook = 2,            // QSharedPointer<OneBook>*: close the book's editing tab
    latestBookChanged = 3,    // QSharedPointer<OneBook>* (may hold null): most recent book
    chapterEditFocused = 4,   // ChapterEdit*: an editor got the keyboard focus
    editStyleChanged = 5,     // pointer to the new value (not read): editor look changed
    editBehaviorChanged = 6,  // none or not read: editing behaviour changed
    wordCountTypeChanged = 7, // none: word-count mode changed
    bookSyncStateChanged = 8, // OneBook*: progress or end of a book's upload or pull
    chapterDeleted = 9,       // OneChapter* or OneSubsection*: about to be deleted
    openChapter = 10,         // record whose first member is QSharedPointer<OneChapter>
    dealSensitive = 11,       // OneBook*: replace sensitive words of the current chapter
    bookListChanged = 12,     // QString* (not read): reload the book shelf
    skinChanged = 13,         // none: reload style sheets
    startChat = 14,           // QJsonObject* of the other user
    unreadCountChanged = 15,  // the unread count held in the pointer value itself
    userFollowed = 16,        // QJsonObject* of that user
    userUnfollowed = 17,      // QJsonObject* of that user
    chatMessageArrived = 18,  // the peer's user id held in the pointer value itself
    chatRead = 19,            // none: recount unread messages
    userInfoChanged = 20,     // none: the stored user record changed
    reloadUserInfo = 21,      // none: fetch the user record again
    writingLockChanged = 22,  // non-null (1) when locked, null when unlocked
    pkRoomConnect = 23,       // none
    pkRoomLeft = 24,          // none
    pkRoomJoined = 25,        // the room the user is now in
    pkUserJoined = 26,        // none
    pkUserLeft = 27,          // none
    pkChatMessage = 28,       // none
    pkRoomChanged = 29,       // none
    pkUserKicked = 30,        // none
    pkUserProgress = 31,      // none
    pkUserReady = 32,         // none
    pkStarted = 33,           // none
    pkEnded = 34,             // the notice of the ended round
    showPkRoomChat = 35,      // none
    joinPkRoom = 36,          // the room to join from a chat invitation
    chapterTextChanged = 37,  // OneChapter*: stored text replaced outside its editor
    chapterRenamed = 38,      // OneChapter*: renamed in the catalogue
    quickInputChanged = 39,   // OneBook*: the book's quick-input phrases changed
    chapterCloudStateChanged = 40, // OneChapter*: its cloud state changed outside a sync run
};
