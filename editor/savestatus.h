#pragma once

// What a chapter editor says about its text, announced by
// ChapterEdit::onSaveAvailable and consulted before a tab or page closes.
namespace SaveStatus {
enum : int
{
    Saved = 0,   // the text in the editor is stored
    Changed = 1, // changed and not yet stored
    Saving = 2,  // a save pass runs
};
}
