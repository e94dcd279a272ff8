/*
 * Drives SkinManager against a private res/skins folder and checks which packs it lists, which one
 * it applies and what it leaves behind. The usual path is to copy pack files into the folder,
 * store a key in the settings and call loadSkins, then compare the list, the current skin, the
 * saved key, the ":/res" paths and the colours. Settings, registered resources and the colour map
 * outlive a single test, so the tests that load skins set up the folder and the saved key first.
 * The remaining tests cover the colour parser and the background settings, which need no packs.
 */
#include "core/settingutil.h"
#include "core/skinmanager.h"

#include "tests/support/testworld.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString skinsFolder()
{
    return TestWorld::instance()->path(QStringLiteral("res/skins"));
}

// Puts exactly these packs into the skins folder; `from` maps file names to sources.
void installPacks(const QList<QPair<QString, QString>> &packs)
{
    // Packs of an earlier test would otherwise still be listed, and QFile::copy refuses to
    // overwrite an existing file, so the folder is emptied before anything is copied.
    QDir dir(skinsFolder());
    dir.removeRecursively();
    // A failed check in this helper returns from the helper only; the calling test is marked as
    // failed but runs on.
    QVERIFY(QDir().mkpath(skinsFolder()));
    for (const auto &[name, source] : packs)
        QVERIFY2(QFile::copy(source, skinsFolder() + QLatin1Char('/') + name), qPrintable(source));
}

QString testPack(const QString &key)
{
    // The macro has to expand to a string literal, because it is joined to the text after it at
    // compile time.
    return QStringLiteral(PN_TEST_SKIN_DIR "/%1.rcc").arg(key);
}

QString shippedPack(const QString &key)
{
    return QStringLiteral(PN_SHIPPED_SKIN_DIR "/%1.rcc").arg(key);
}

void setSavedKey(const QString &key)
{
    // Writes the setting directly and applies nothing; the key takes effect at the next loadSkins.
    SettingUtil::setValue(QStringLiteral("Settings"), QStringLiteral("skin"), key);
}

QString savedKey()
{
    return SettingUtil::value(QStringLiteral("Settings"), QStringLiteral("skin")).toString();
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList keys(const QList<SkinItem> &items)
{
    QStringList result;
    for (const SkinItem &item : items)
        result << item.getKey();
    return result;
}

// Positions depend on which packs are installed, so tests look them up by key. An unknown key
// gives -1, an index that ChangeSkin refuses.
int indexOf(const QString &key)
{
    return int(keys(SkinManager::getSkinList()).indexOf(key));
}

// Resource paths of a pack exist only while its .rcc is registered, so finding a file of the pack
// under its own key tells whether it is registered now.
bool registered(const QString &key)
{
    return QFile::exists(QStringLiteral(":/res/%1/META-INF/skin-message.json").arg(key));
}

// Returns the sorted top-level names of a JSON object. A file that can't be opened and one that
// holds no object both give an empty list.
QStringList tableNames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names = QJsonDocument::fromJson(file.readAll()).object().keys();
    names.sort();
    return names;
}

// Starts from the built-in skin with the given packs in the folder.
void startWith(const QList<QPair<QString, QString>> &packs, const QString &saved)
{
    installPacks(packs);
    // The load with an empty key makes the built-in skin current and fills in its colours. Colours
    // a pack lacks keep the value applied before, so without this first load the results would
    // depend on the test that ran earlier.
    setSavedKey(QString());
    SkinManager::loadSkins();
    setSavedKey(saved);
    SkinManager::loadSkins();
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot whose name ends in _data supplies
// the rows for the slot of the same name without that ending.
class TestSkinManager : public QObject
{
    Q_OBJECT

private slots:
    void emptyFolderGivesBuiltInSkin();
    void savedPackIsCurrentAndOthersUnregistered();
    void damagedPacksAreLeftOut();
    void savedKeyFallsBackToBuiltIn_data();
    void savedKeyFallsBackToBuiltIn();
    void templatesFilledFromColourMap();
    void builtInTemplateHasNoPlaceholderLeft();
    void changeSkin();
    void failedChangeKeepsWorkingSkin_data();
    void failedChangeKeepsWorkingSkin();
    void coloursThatAreNotTextsAreIgnored();
    void parseColor_data();
    void parseColor();
    void backgroundSettings();
};

void TestSkinManager::emptyFolderGivesBuiltInSkin()
{
    installPacks({});
    setSavedKey(QString());
    SkinManager::loadSkins();

    const QList<SkinItem> list = SkinManager::getSkinList();
    // A failed QCOMPARE leaves the test, so the calls to first() below are reached only with
    // exactly one item in the list.
    QCOMPARE(keys(list), QStringList{QStringLiteral("skin")});
    QVERIFY(!list.first().isPack());
    QCOMPARE(list.first().getName(), QStringLiteral("默认主题"));
    QVERIFY(!list.first().getThumbnail().isNull());
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("skin"));
    // Loading also writes the key: the setting was empty before and now names the skin in use.
    QCOMPARE(savedKey(), QStringLiteral("skin"));

    // Both ends of the built-in table and its one irregular entry.
    QCOMPARE(SkinManager::getColor(QStringLiteral("text")), QColor(49, 50, 52));
    QCOMPARE(SkinManager::getColor(QStringLiteral("text9_5")), QColor(134, 135, 137));
    QCOMPARE(SkinManager::getColor(QStringLiteral("background11")), QColor(154, 165, 157));
    QCOMPARE(SkinManager::getColor(QStringLiteral("background11_5")), QColor(149, 150, 152));
    QCOMPARE(SkinManager::getColor(QStringLiteral("selection_background")),
             QColor(199, 200, 202, 128));
    // A name without a usable colour gives an invalid QColor, not a default one, so callers can
    // tell the difference with isValid().
    QVERIFY(!SkinManager::getColor(QStringLiteral("main_window_background")).isValid());
    QVERIFY(!SkinManager::getColor(QStringLiteral("no_such_colour")).isValid());
}

void TestSkinManager::savedPackIsCurrentAndOthersUnregistered()
{
    startWith({{QStringLiteral("mint.rcc"), testPack(QStringLiteral("mint"))},
               {QStringLiteral("dark.rcc"), shippedPack(QStringLiteral("dark"))}},
              QStringLiteral("mint"));

    // The built-in skin leads the list, and dark comes before mint although mint was copied first.
    QCOMPARE(keys(SkinManager::getSkinList()),
             (QStringList{QStringLiteral("skin"), QStringLiteral("dark"), QStringLiteral("mint")}));
    const SkinItem current = SkinManager::getCurrentSkin();
    QCOMPARE(current.getKey(), QStringLiteral("mint"));
    QCOMPARE(current.getFile(),
             QFileInfo(skinsFolder() + QStringLiteral("/mint.rcc")).absoluteFilePath());
    QCOMPARE(current.getName(), QStringLiteral("薄荷"));
    // Read while the pack was registered, kept after other packs were unregistered.
    QCOMPARE(current.getThumbnail().size(), QSize(12, 8));
    // Holds for a pack that isn't current too: its thumbnail stays available after its resources
    // are gone.
    QVERIFY(!SkinManager::getSkinList().at(1).getThumbnail().isNull());
    // Of the installed packs, only the current one stays registered after loading.
    QVERIFY(registered(QStringLiteral("mint")));
    QVERIFY(!registered(QStringLiteral("dark")));
    QCOMPARE(savedKey(), QStringLiteral("mint"));

    // The pack's own value has replaced the built-in rgb(49,50,52) that the first load of
    // startWith put there.
    QCOMPARE(SkinManager::getColor(QStringLiteral("text")), QColor(10, 120, 90));
    // The pack lacks it: the value of the skin applied before stays.
    QCOMPARE(SkinManager::getColor(QStringLiteral("edit_background")), QColor(247, 248, 250));
}

void TestSkinManager::damagedPacksAreLeftOut()
{
    // Written outside the skins folder, because installPacks empties that folder before it copies
    // the sources in.
    QFile garbage(TestWorld::instance()->path(QStringLiteral("garbage.rcc")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a resource file");
    // Closing flushes the text to disk; the copy made next reads the file by its name.
    garbage.close();

    // Three files are refused for different reasons: no resource format, no readable message file,
    // and a valid pack under the reserved file name. The fourth shows that a sound pack beside
    // them is still listed.
    installPacks({{QStringLiteral("garbage.rcc"), garbage.fileName()},
                  {QStringLiteral("nomessage.rcc"), testPack(QStringLiteral("nomessage"))},
                  {QStringLiteral("skin.rcc"), testPack(QStringLiteral("mint"))},
                  {QStringLiteral("dark.rcc"), shippedPack(QStringLiteral("dark"))}});
    // The saved key names one of the refused packs, so loading must also fall back to the built-in
    // skin and rewrite the setting.
    setSavedKey(QStringLiteral("nomessage"));
    // Expected messages have to be announced before the call that logs them, and the test fails if
    // one of them never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a resource file.*garbage\\.rcc"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("without a readable.*skin-message.*nomessage\\.rcc"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("name is reserved.*skin\\.rcc"));
    SkinManager::loadSkins();

    QCOMPARE(keys(SkinManager::getSkinList()),
             (QStringList{QStringLiteral("skin"), QStringLiteral("dark")}));
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("skin"));
    QCOMPARE(savedKey(), QStringLiteral("skin"));
    // Refusing a pack must also leave none of its resources registered.
    QVERIFY(!QFile::exists(QStringLiteral(":/res/nomessage/probe.qss")));
    // The built-in skin is not shadowed by the pack that tried to take its name.
    QCOMPARE(SkinManager::getCurrentSkin().getName(), QStringLiteral("默认主题"));
    QCOMPARE(SkinManager::getColor(QStringLiteral("text")), QColor(49, 50, 52));
}

void TestSkinManager::savedKeyFallsBackToBuiltIn_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("warning");
    QTest::newRow("pack gone") << "moved-away" << QString();
    // Keys are compared with case: dark.rcc is installed, yet "Dark" doesn't select it.
    QTest::newRow("wrong case") << "Dark" << QString();
    // This pack is good enough to be listed; it fails only when its colours are applied, which is
    // why this row alone expects a warning.
    QTest::newRow("damaged colour table") << "badcolors"
                                          << "colour table damaged";
}

void TestSkinManager::savedKeyFallsBackToBuiltIn()
{
    QFETCH(QString, saved);
    QFETCH(QString, warning);
    installPacks({{QStringLiteral("dark.rcc"), shippedPack(QStringLiteral("dark"))},
                  {QStringLiteral("badcolors.rcc"), testPack(QStringLiteral("badcolors"))}});
    setSavedKey(saved);
    // Rows without a warning must skip this, since an announced message that never arrives fails
    // the test.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    SkinManager::loadSkins();

    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("skin"));
    QCOMPARE(savedKey(), QStringLiteral("skin"));
    // After the fallback no pack may stay registered, neither the one that failed nor the one that
    // wasn't chosen.
    QVERIFY(!registered(QStringLiteral("dark")));
    QVERIFY(!registered(QStringLiteral("badcolors")));
    QCOMPARE(SkinManager::getColor(QStringLiteral("text")), QColor(49, 50, 52));
}

void TestSkinManager::templatesFilledFromColourMap()
{
    startWith({{QStringLiteral("mint.rcc"), testPack(QStringLiteral("mint"))}},
              QStringLiteral("mint"));
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("mint"));

    QLabel label;
    SkinManager::applyQss(&label, {QStringLiteral("probe.qss")});
    // The built-in skin has no such sheet and gives only its line break; the pack's
    // prefixes follow in their order.
    const QString expected = QStringLiteral("\n"
                                            "QLabel#a { color: rgb(10,120,90); }\n"
                                            "QLabel#b { background: none; }\n"
                                            "QLabel#c { border-color: rgb(247,248,250); }\n"
                                            "QLabel#d { color: none; }\n"
                                            "QLabel#e { background: #e0f5ee; }\n"
                                            "\n"
                                            "QLabel#f { color: rgb(10,120,90); }\n"
                                            "\n");
    // Placeholders take the colour map's values, not just the pack's: rule a has mint's text
    // colour, while rule c has rgb(247,248,250), the value edit_background keeps from the built-in
    // skin.
    QCOMPARE(label.styleSheet(), expected);

    // Each name is looked up in three places, the built-in skin and the pack's two prefixes, and a
    // missing sheet still adds its line break: 2 names x 3 places = 6 breaks. None of the earlier
    // rules remain, so applyQss replaces the sheet.
    SkinManager::applyQss(&label, {QStringLiteral("missing.qss"), QStringLiteral("missing.qss")});
    QCOMPARE(label.styleSheet(), QStringLiteral("\n\n\n\n\n\n"));
}

void TestSkinManager::builtInTemplateHasNoPlaceholderLeft()
{
    startWith({}, QString());
    QLabel label;
    SkinManager::applyQss(&label,
                          {QStringLiteral("main.qss"), QStringLiteral("titlebar/titlebar.qss")});
    const QString sheet = label.styleSheet();
    QVERIFY(sheet.contains(QStringLiteral("color: rgb(49,50,52);")));
    // Looks for the bare marker, so a placeholder left half filled is caught as well.
    QVERIFY2(!sheet.contains(QLatin1Char('@')), qPrintable(sheet));
    QVERIFY(sheet.contains(QStringLiteral("border: 1px solid rgb(234,235,237);")));

    // Every colour the built-in sheets name is in the built-in table.
    QDirIterator sheets(QStringLiteral(":/res/skin"), {QStringLiteral("*.qss")}, QDir::Files,
                        QDirIterator::Subdirectories);
    int count = 0;
    while (sheets.hasNext()) {
        const QString name = sheets.next();
        ++count;
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The match is greedy but stops at the line end, so a line may hold only one placeholder.
        // "@a@ @b@" would be captured as the single name "a@ @b" and fail the check below.
        auto it = QRegularExpression(QStringLiteral("@(.*)@")).globalMatch(file.readAll());
        while (it.hasNext()) {
            const QString colour = it.next().captured(1);
            QVERIFY2(SkinManager::getColor(colour).isValid(), qPrintable(name + ": " + colour));
        }
    }
    // Without a lower limit the test would pass having checked nothing if the iterator found no
    // sheets.
    QVERIFY(count >= 3);
}

void TestSkinManager::changeSkin()
{
    startWith({{QStringLiteral("mint.rcc"), testPack(QStringLiteral("mint"))},
               {QStringLiteral("dark.rcc"), shippedPack(QStringLiteral("dark"))}},
              QStringLiteral("mint"));

    // ChangeSkin takes a position in getSkinList, not a key.
    QVERIFY(SkinManager::ChangeSkin(indexOf(QStringLiteral("dark"))));
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("dark"));
    QCOMPARE(savedKey(), QStringLiteral("dark"));
    QVERIFY(registered(QStringLiteral("dark")));
    QVERIFY(!registered(QStringLiteral("mint")));
    QCOMPARE(SkinManager::getColor(QStringLiteral("background")), QColor(30, 32, 36));
    // The shipped pack names every colour, so nothing of the previous skin shows through.
    QCOMPARE(tableNames(QStringLiteral(":/res/dark/colors.json")),
             tableNames(QStringLiteral(":/res/skin/colors.json")));

    // Position 0 is the built-in skin, so this goes from a pack back to no pack, and the pack left
    // behind must be unregistered.
    QVERIFY(SkinManager::ChangeSkin(0));
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("skin"));
    QCOMPARE(savedKey(), QStringLiteral("skin"));
    QVERIFY(!registered(QStringLiteral("dark")));
    QCOMPARE(SkinManager::getColor(QStringLiteral("background")), QColor(252, 253, 255));
}

void TestSkinManager::failedChangeKeepsWorkingSkin_data()
{
    // "-1" and "end" stand for positions worked out in the test; other targets are pack keys
    // looked up in the list.
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("log");
    QTest::newRow("index -1") << "-1" << int(QtCriticalMsg)
                              << "^SkinManager::ChangeSkin: index error, index = -1$";
    // Three packs and the built-in skin make four entries, so the last valid index is 3 and the
    // list size, 4, is the first one past it.
    QTest::newRow("index past end") << "end" << int(QtCriticalMsg) << "index error, index = 4$";
    QTest::newRow("damaged colour table")
        << "badcolors" << int(QtWarningMsg) << "colour table damaged: 坏颜色";
    QTest::newRow("pack file removed")
        << "gone" << int(QtWarningMsg) << "registerResource failed: 薄荷";
}

void TestSkinManager::failedChangeKeepsWorkingSkin()
{
    QFETCH(QString, target);
    QFETCH(int, level);
    QFETCH(QString, log);
    startWith({{QStringLiteral("badcolors.rcc"), testPack(QStringLiteral("badcolors"))},
               {QStringLiteral("dark.rcc"), shippedPack(QStringLiteral("dark"))},
               {QStringLiteral("gone.rcc"), testPack(QStringLiteral("gone"))}},
              QStringLiteral("dark"));
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("dark"));
    // Must follow startWith: the pack is already listed by then, so choosing it gets as far as
    // registering a file that no longer exists.
    QVERIFY(QFile::remove(skinsFolder() + QStringLiteral("/gone.rcc")));

    int index = 0;
    if (target == QLatin1String("-1"))
        index = -1;
    else if (target == QLatin1String("end"))
        index = int(SkinManager::getSkinList().size());
    else
        index = indexOf(target);
    QTest::ignoreMessage(QtMsgType(level), QRegularExpression(log));
    QVERIFY(!SkinManager::ChangeSkin(index));

    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("dark"));
    QCOMPARE(savedKey(), QStringLiteral("dark"));
    QVERIFY(registered(QStringLiteral("dark")));
    // The pack that failed must not stay registered beside the working one.
    QVERIFY(!registered(QStringLiteral("badcolors")));
    // The colours must still be those of dark, so a failed change may not leave the map partly
    // overwritten.
    QCOMPARE(SkinManager::getColor(QStringLiteral("background")), QColor(30, 32, 36));
    // The sheets of the skin that stayed are still there to be loaded.
    QVERIFY(QFile::exists(QStringLiteral(":/res/dark/colors.json")));
}

void TestSkinManager::coloursThatAreNotTextsAreIgnored()
{
    startWith({{QStringLiteral("oddcolors.rcc"), testPack(QStringLiteral("oddcolors"))}},
              QString());
    // Announced only now because startWith loads with the built-in skin; the pack's colours are
    // first read by ChangeSkin.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("colour text is not a text, ignored"));
    QVERIFY(SkinManager::ChangeSkin(indexOf(QStringLiteral("oddcolors"))));
    QCOMPARE(SkinManager::getColor(QStringLiteral("text")), QColor(49, 50, 52));
    // One unusable entry doesn't reject the table: text keeps its built-in value while background
    // comes from the pack.
    QCOMPARE(SkinManager::getColor(QStringLiteral("background")), QColor(40, 41, 42));
}

void TestSkinManager::parseColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("rgba") << "rgba(199,200,202,128)" << QColor(199, 200, 202, 128);
    QTest::newRow("rgb with blanks") << "rgb(220, 245, 220)" << QColor(220, 245, 220);
    QTest::newRow("hex") << "#333333" << QColor(0x33, 0x33, 0x33);
    // Qt's eight-digit form puts alpha first, so 0x80 = 128 is the alpha here, whereas rgba() has
    // it last.
    QTest::newRow("hex with alpha") << "#80ff0000" << QColor(255, 0, 0, 128);
    QTest::newRow("two numbers") << "rgb(1,2)" << QColor();
    QTest::newRow("five numbers") << "rgba(1,2,3,4,5)" << QColor();
    QTest::newRow("no bracket") << "rgb 1,2,3" << QColor();
    QTest::newRow("bracket reversed") << "rgb)1,2,3(" << QColor();
    QTest::newRow("not a number") << "rgb(1,x,3)" << QColor();
    QTest::newRow("out of range") << "rgb(1,256,3)" << QColor();
    QTest::newRow("none") << "none" << QColor();
    // QColor itself knows this name; parseColor accepts only the number and hex forms.
    QTest::newRow("name") << "red" << QColor();
    QTest::newRow("empty") << "" << QColor();
}

void TestSkinManager::parseColor()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    const QColor color = SkinManager::parseColor(text);
    // Validity is compared first because an invalid QColor still returns a black rgba(), which
    // would look like a real result.
    QCOMPARE(color.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(color.rgba(), expected.rgba());
}

void TestSkinManager::backgroundSettings()
{
    // Stored values would hide the defaults that the next checks expect, so the keys are removed
    // first.
    for (const char *key : {"skin-background-enable", "skin-background-file",
                            "skin-background-opacity", "skin-background-mode"})
        SettingUtil::remove(QStringLiteral("Settings"), QLatin1String(key));
    QCOMPARE(SkinManager::getBackgroundEnable(), false);
    QCOMPARE(SkinManager::getBackgroundFile(), QString());
    QCOMPARE(SkinManager::getBackgroundOpacity(), 30);
    QCOMPARE(SkinManager::getBackgroundMode(), 0);
    // The three values checked here fit 0.7 + opacity / 200: 0 gives 0.7, 30 gives 0.85 and 60
    // gives 1.0.
    QCOMPARE(SkinManager::getBackgroundOpacityF(), 0.85f);

    SkinManager::setBackgroundEnable(true);
    SkinManager::setBackgroundFile(QStringLiteral("/pictures/山.png"));
    SkinManager::setBackgroundMode(6);
    SkinManager::setBackgroundOpacity(0);
    QCOMPARE(SkinManager::getBackgroundEnable(), true);
    QCOMPARE(SkinManager::getBackgroundFile(), QStringLiteral("/pictures/山.png"));
    QCOMPARE(SkinManager::getBackgroundMode(), 6);
    QCOMPARE(SkinManager::getBackgroundOpacityF(), 0.7f);
    SkinManager::setBackgroundOpacity(60);
    QCOMPARE(SkinManager::getBackgroundOpacityF(), 1.0f);
}

PN_TEST_MAIN(TestSkinManager)
#include "tst_skinmanager.moc"
