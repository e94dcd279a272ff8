#pragma once

// The shipped dark pack beside the built-in skin, for tests that look at a window in
// both skins. The test target calls pn_use_dark_skin() in its CMakeLists.txt.

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/pathutil.h"
#include "core/skinmanager.h"

#include <QDir>
#include <QFile>
#include <QtTest>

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

// The skins a look is checked in: their index in the skin list and the name that
// starts a table row.
struct Skin
{
    int index;
    const char *name;
};
constexpr Skin Skins[] = {{0, "built-in"}, {Index, "dark"}};

// The "skin" column and one row per skin, for a look checked the same way in each.
inline void addSkinRows()
{
    QTest::addColumn<int>("skin");
    for (const Skin &skin : Skins)
        QTest::newRow(skin.name) << skin.index;
}

// Makes a skin current for the rest of the scope. The built-in skin comes back when
// the scope ends, however it ends, so a failed check leaves no dark windows to the
// tests after it. With `announce`, windows that follow the skin event are told both
// times.
class Current
{
public:
    explicit Current(int index, bool announce = false)
        : m_ok(SkinManager::ChangeSkin(index)), m_announce(announce)
    {
        if (m_ok && m_announce)
            EventBus::post(BusEvent::skinChanged);
    }
    ~Current()
    {
        SkinManager::ChangeSkin(0);
        if (m_announce)
            EventBus::post(BusEvent::skinChanged);
    }
    Current(const Current &) = delete;
    Current &operator=(const Current &) = delete;

    bool ok() const { return m_ok; }

private:
    bool m_ok;
    bool m_announce;
};

} // namespace DarkSkin
