#pragma once

// The pages of the settings window; a tab's position in the tab column is
// its page's index.
namespace SettingPageIndex {
enum Index : int
{
    User = 0,  // account information
    Skin = 1,  // skins and background picture
    Write = 2, // cloud upload and typing sounds
    About = 3, // version, update check and links
    Count = 4
};
} // namespace SettingPageIndex
