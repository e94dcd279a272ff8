#pragma once

// The shipped dark pack beside the built-in skin, for tests that look at a window in
// both skins. The test target calls pn_use_dark_skin() in its CMakeLists.txt.

#include "core/pathutil.h"
#include "core/skinmanager.h"

#include <QDir>
#include <QFile>

namespace DarkSkin {

// Index of the dark skin in the skin list.
constexpr int Index = 1;

// Puts the pack into the skins folder and lists the skins again; the built-in skin
// stays current.
inline bool install()
{
    QDir().mkpath(PathUtil::skinsDir());
    const QString target = PathUtil::skinsDir() + QStringLiteral("dark.rcc");
    if (!QFile::exists(target) &&
        !QFile::copy(QStringLiteral(PN_SHIPPED_SKIN_DIR "/dark.rcc"), target))
        return false;
    SkinManager::loadSkins();
    return SkinManager::getSkinList().size() == 2 && SkinManager::ChangeSkin(0);
}

} // namespace DarkSkin
