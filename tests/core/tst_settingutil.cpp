/*
 * Exercises the settings store through its typed getters and setters and through raw group and key
 * access. A table of typed settings drives the first two tests; the rest cover raw values,
 * per-user keys, the font colour that falls back to the skin, and writes from several threads. The
 * tests share one persistent store and Qt Test runs them in declaration order, so the check of
 * fresh defaults has to stay first. Tests that change a typed setting remove it again, which lets
 * later ones count on the default.
 */
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QSettings>
#include <QtTest>

#include <functional>

// The settings store: defaults of a fresh profile, typed round trips and
// removal, each through a fresh store object as the program uses it.
class TestSettingUtil : public QObject
{
    Q_OBJECT

    struct Typed
    {
        // Group and key joined by a slash, as QSettings spells them.
        const char *key;
        // Wrapped in QVariant so that settings of different types fit in one list.
        std::function<QVariant()> get;
        std::function<void(const QVariant &)> set;
        // What the getter must return while the key is absent.
        QVariant defaultValue;
        // Should differ from the default, or reading it back would not show that the setter
        // worked.
        QVariant other;
    };

    // Built on call, not as static data, because QFont().family() needs the running application to
    // know its default font.
    static QList<Typed> typed()
    {
// PN_TYPED("EditPage", FontSize, "fontSize", int, 16, 31) yields the key "EditPage/fontSize" and
// calls getFontSize() and setFontSize(). The explicit type in fromValue makes both expected values
// the setting's type, so 0.5f is compared as a float.
#define PN_TYPED(group, Name, key, type, def, other)                                               \
    Typed                                                                                          \
    {                                                                                              \
        group "/" key, [] { return QVariant::fromValue(SettingUtil::get##Name()); },               \
            [](const QVariant &v) { SettingUtil::set##Name(v.value<type>()); },                    \
            QVariant::fromValue<type>(def), QVariant::fromValue<type>(other)                       \
    }
        // Several rows store 0 or false over another default, such as 0 over a margin of 20, which
        // shows that a stored zero is not taken for a missing key.
        return {
            PN_TYPED("EditPage", AutoDialogComplete, "autoDialogComplete", bool, true, false),
            PN_TYPED("EditPage", CheckSensitive, "checkSensitive", bool, true, false),
            PN_TYPED("EditPage", FirstIndent, "firstIndent", bool, true, false),
            PN_TYPED("EditPage", FocusMode, "focusMode", bool, true, false),
            PN_TYPED("EditPage", FontBold, "fontBold", bool, false, true),
            PN_TYPED("EditPage", FontBottomMargin, "fontBottomMargin", int, 100, 7),
            PN_TYPED("EditPage", FontItalic, "fontItalic", bool, false, true),
            PN_TYPED("EditPage", FontLineHeight, "fontLineHeight", int, 0, 6),
            PN_TYPED("EditPage", FontMargin, "fontMargin", int, 20, 0),
            PN_TYPED("EditPage", FontSize, "fontSize", int, 16, 31),
            PN_TYPED("EditPage", KeySoundEnable, "keySoundEnable", bool, false, true),
            PN_TYPED("EditPage", KeySoundFile, "keySoundFile", QString, QString(),
                     QStringLiteral("/音效/点击.wav")),
            PN_TYPED("EditPage", KeySoundPlayType, "keySoundPlayType", int, 0, 1),
            PN_TYPED("EditPage", KeySoundType, "keySoundType", int, 1, 0),
            PN_TYPED("EditPage", KeySoundVolume, "keySoundVolume", float, 0.5f, 0.25f),
            PN_TYPED("EditPage", TextLine, "textLine", bool, false, true),
            PN_TYPED("EditPage", TypesetMoreLine, "typesetMoreLine", bool, true, false),
            PN_TYPED("Cloud", CloseAutoCloud, "closeAutoCloud", bool, false, true),
            PN_TYPED("Cloud", IdleCloud, "idleCloud", bool, true, false),
            PN_TYPED("EditPage", FontFamily, "fontFamily", QString, QFont().family(),
                     QStringLiteral("宋体")),
        };
#undef PN_TYPED
    }

private Q_SLOTS:
    void freshDefaults()
    {
        for (const Typed &t : typed())
            QVERIFY2(t.get() == t.defaultValue, t.key);
        // With no default given, a missing key reads as an invalid QVariant, which converts to
        // false.
        QVERIFY(!SettingUtil::value("Login", "autoLogin").toBool());
        QCOMPARE(SettingUtil::value("Settings", "skin-background-opacity", 30).toInt(), 30);
    }

    void typedRoundTrip()
    {
        for (const Typed &t : typed()) {
            t.set(t.other);
            QVERIFY2(t.get() == t.other, t.key);
            // Stored under the documented key, seen by any other store object.
            QSettings store(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"));
            QVERIFY2(store.contains(QLatin1String(t.key)), t.key);
            // For "EditPage/fontSize" the slash is at 8: the first 8 characters give the group,
            // and the text from 9 on gives the key.
            const int slash = QByteArray(t.key).indexOf('/');
            SettingUtil::remove(QString::fromLatin1(t.key, slash),
                                QString::fromLatin1(t.key + slash + 1));
            // Proves the removal and leaves the key absent for the tests that follow.
            QVERIFY2(t.get() == t.defaultValue, t.key);
        }
    }

    void rawOperations()
    {
        QCOMPARE(SettingUtil::value("BookListView", "sortType", 0).toInt(), 0);
        SettingUtil::setValue("BookListView", "sortType", 2);
        QCOMPARE(SettingUtil::value("BookListView", "sortType", 0).toInt(), 2);
        // The explicit length keeps the leading NUL byte, at which a plain C string would end.
        SettingUtil::setValue("Login", "UserToken", QByteArray("\x00\xff\x10", 3));
        QCOMPARE(SettingUtil::value("Login", "UserToken").toByteArray(),
                 QByteArray("\x00\xff\x10", 3));
        SettingUtil::remove("BookListView", "sortType");
        // The default 5 is neither the stored 2 nor the earlier 0, so getting 5 can only mean that
        // the key is gone.
        QCOMPARE(SettingUtil::value("BookListView", "sortType", 5).toInt(), 5);
        // A value of another type reads as the type's empty value.
        SettingUtil::setValue("EditPage", "fontSize", "large");
        // The key exists, so the default of 16 does not apply; "large" fails to convert and gives
        // 0.
        QCOMPARE(SettingUtil::getFontSize(), 0);
        SettingUtil::remove("EditPage", "fontSize");
    }

    void lockKeysPerUser()
    {
        // The user's number is part of the key, so a lock set for 7 must not show for 8.
        SettingUtil::setValue("EditPage", "7-isLocked", true);
        QVERIFY(SettingUtil::value("EditPage", "7-isLocked", false).toBool());
        QVERIFY(!SettingUtil::value("EditPage", "8-isLocked", false).toBool());
    }

    void fontColor()
    {
        // The skins have to be loaded before a colour is asked for, since the expected fallback is
        // the current skin's text colour.
        SkinManager::loadSkins();
        const QString skinText = SkinManager::getColor("text").name();
        QVERIFY(QColor(skinText).isValid());
        QCOMPARE(SettingUtil::getFontColor(), skinText);
        SettingUtil::setFontColor(QColor(10, 20, 30));
        // 10, 20 and 30 are 0a, 14 and 1e in hexadecimal.
        QCOMPARE(SettingUtil::value("EditPage", "fontColor").toString(), "#0a141e");
        QCOMPARE(SettingUtil::getFontColor(), "#0a141e");
        // An invalid colour means "follow the skin": the key must vanish, because a stored colour
        // would keep overriding the skin's.
        SettingUtil::setFontColor(QColor());
        QVERIFY(!QSettings(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"))
                     .contains("EditPage/fontColor"));
        QCOMPARE(SettingUtil::getFontColor(), skinText);
    }

    void concurrentWriters()
    {
        // Export and sync workers read and write settings too.
        QThreadPool pool;
        // Four tasks write to keys of their own, so a value lost here was lost to another key's
        // write.
        for (int t = 0; t < 4; ++t) {
            // The number is captured by value, as the task may run after the loop has moved on.
            pool.start([t] {
                for (int i = 0; i < 25; ++i)
                    SettingUtil::setValue("Threads", QString::number(t), i);
            });
        }
        // The reads must wait for all tasks; the last of the values 0 to 24 is then the one left.
        pool.waitForDone();
        for (int t = 0; t < 4; ++t)
            QCOMPARE(SettingUtil::value("Threads", QString::number(t)).toInt(), 24);
    }
};

PN_TEST_MAIN(TestSettingUtil)
#include "tst_settingutil.moc"
