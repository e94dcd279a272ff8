/*
 * Reads and writes the user settings through three generic calls, with typed getters and setters
 * on top. A getter passes its own default to value() and converts the resulting QVariant; the
 * setters, apart from the one for the colour, pass their argument unchecked to setValue(), so
 * keeping a number in range is up to the caller. Getter and setter of a setting must use the same
 * group and key text, and changing that text leaves values stored by earlier runs unread.
 */
#include "core/settingutil.h"

#include "core/skinmanager.h"

#include <QColor>
#include <QFont>
#include <QSettings>

namespace {
// Built during static initialisation, so the typed accessors must not be called from another
// file's static initialisers.
const QString kEditPage = QStringLiteral("EditPage");
const QString kCloud = QStringLiteral("Cloud");

QString fullKey(const QString &group, const QString &key)
{
    // The slash is the group separator of QSettings: "EditPage" and "fontSize" give
    // "EditPage/fontSize".
    return group + QLatin1Char('/') + key;
}
} // namespace

QVariant SettingUtil::value(const QString &group, const QString &key, const QVariant &defaultValue)
{
    QSettings settings(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"));
    // The default is returned but not stored, so a changed default reaches every user who has not
    // set the key.
    return settings.value(fullKey(group, key), defaultValue);
}

void SettingUtil::setValue(const QString &group, const QString &key, const QVariant &value)
{
    QSettings settings(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"));
    // Flushed when the local QSettings object is destroyed at the end of the call.
    settings.setValue(fullKey(group, key), value);
}

void SettingUtil::remove(const QString &group, const QString &key)
{
    QSettings settings(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"));
    // QSettings also removes any keys below this one, should the key itself serve as a group.
    settings.remove(fullKey(group, key));
}

bool SettingUtil::getAutoDialogComplete()
{
    // A settings file may hand the value back as text; toBool() takes "false", "0" and the empty
    // text as false and any other text as true.
    return value(kEditPage, QStringLiteral("autoDialogComplete"), true).toBool();
}

void SettingUtil::setAutoDialogComplete(bool value)
{
    setValue(kEditPage, QStringLiteral("autoDialogComplete"), value);
}

bool SettingUtil::getCheckSensitive()
{
    return value(kEditPage, QStringLiteral("checkSensitive"), true).toBool();
}

void SettingUtil::setCheckSensitive(bool value)
{
    setValue(kEditPage, QStringLiteral("checkSensitive"), value);
}

bool SettingUtil::getFirstIndent()
{
    return value(kEditPage, QStringLiteral("firstIndent"), true).toBool();
}

void SettingUtil::setFirstIndent(bool value)
{
    setValue(kEditPage, QStringLiteral("firstIndent"), value);
}

bool SettingUtil::getFocusMode()
{
    return value(kEditPage, QStringLiteral("focusMode"), true).toBool();
}

void SettingUtil::setFocusMode(bool value)
{
    setValue(kEditPage, QStringLiteral("focusMode"), value);
}

bool SettingUtil::getFontBold()
{
    return value(kEditPage, QStringLiteral("fontBold"), false).toBool();
}

void SettingUtil::setFontBold(bool value)
{
    setValue(kEditPage, QStringLiteral("fontBold"), value);
}

int SettingUtil::getFontBottomMargin()
{
    return value(kEditPage, QStringLiteral("fontBottomMargin"), 100).toInt();
}

void SettingUtil::setFontBottomMargin(int value)
{
    setValue(kEditPage, QStringLiteral("fontBottomMargin"), value);
}

bool SettingUtil::getFontItalic()
{
    return value(kEditPage, QStringLiteral("fontItalic"), false).toBool();
}

void SettingUtil::setFontItalic(bool value)
{
    setValue(kEditPage, QStringLiteral("fontItalic"), value);
}

int SettingUtil::getFontLineHeight()
{
    return value(kEditPage, QStringLiteral("fontLineHeight"), 0).toInt();
}

void SettingUtil::setFontLineHeight(int value)
{
    setValue(kEditPage, QStringLiteral("fontLineHeight"), value);
}

int SettingUtil::getFontMargin()
{
    return value(kEditPage, QStringLiteral("fontMargin"), 20).toInt();
}

void SettingUtil::setFontMargin(int value)
{
    setValue(kEditPage, QStringLiteral("fontMargin"), value);
}

int SettingUtil::getFontSize()
{
    // Stored text that is not a number converts to 0, not to 16, since the default applies only to
    // a missing key.
    return value(kEditPage, QStringLiteral("fontSize"), 16).toInt();
}

void SettingUtil::setFontSize(int value)
{
    setValue(kEditPage, QStringLiteral("fontSize"), value);
}

bool SettingUtil::getKeySoundEnable()
{
    return value(kEditPage, QStringLiteral("keySoundEnable"), false).toBool();
}

void SettingUtil::setKeySoundEnable(bool value)
{
    setValue(kEditPage, QStringLiteral("keySoundEnable"), value);
}

QString SettingUtil::getKeySoundFile()
{
    return value(kEditPage, QStringLiteral("keySoundFile"), QString()).toString();
}

void SettingUtil::setKeySoundFile(const QString &value)
{
    setValue(kEditPage, QStringLiteral("keySoundFile"), value);
}

int SettingUtil::getKeySoundPlayType()
{
    return value(kEditPage, QStringLiteral("keySoundPlayType"), 0).toInt();
}

void SettingUtil::setKeySoundPlayType(int value)
{
    setValue(kEditPage, QStringLiteral("keySoundPlayType"), value);
}

int SettingUtil::getKeySoundType()
{
    // The default 1 is the first built-in sound in the numbering of PathUtil::keySoundUrl, where 0
    // stands for the user's own file.
    return value(kEditPage, QStringLiteral("keySoundType"), 1).toInt();
}

void SettingUtil::setKeySoundType(int value)
{
    setValue(kEditPage, QStringLiteral("keySoundType"), value);
}

float SettingUtil::getKeySoundVolume()
{
    return value(kEditPage, QStringLiteral("keySoundVolume"), 0.5f).toFloat();
}

void SettingUtil::setKeySoundVolume(float value)
{
    setValue(kEditPage, QStringLiteral("keySoundVolume"), value);
}

bool SettingUtil::getTextLine()
{
    return value(kEditPage, QStringLiteral("textLine"), false).toBool();
}

void SettingUtil::setTextLine(bool value)
{
    setValue(kEditPage, QStringLiteral("textLine"), value);
}

bool SettingUtil::getTypesetMoreLine()
{
    return value(kEditPage, QStringLiteral("typesetMoreLine"), true).toBool();
}

void SettingUtil::setTypesetMoreLine(bool value)
{
    setValue(kEditPage, QStringLiteral("typesetMoreLine"), value);
}

bool SettingUtil::getCloseAutoCloud()
{
    return value(kCloud, QStringLiteral("closeAutoCloud"), false).toBool();
}

void SettingUtil::setCloseAutoCloud(bool value)
{
    setValue(kCloud, QStringLiteral("closeAutoCloud"), value);
}

bool SettingUtil::getIdleCloud()
{
    return value(kCloud, QStringLiteral("idleCloud"), true).toBool();
}

void SettingUtil::setIdleCloud(bool value)
{
    setValue(kCloud, QStringLiteral("idleCloud"), value);
}

QString SettingUtil::getFontFamily()
{
    // QFont() takes the application font at the time of the call, so the default follows a change
    // of that font until a family is stored.
    return value(kEditPage, QStringLiteral("fontFamily"), QFont().family()).toString();
}

void SettingUtil::setFontFamily(const QString &value)
{
    setValue(kEditPage, QStringLiteral("fontFamily"), value);
}

QString SettingUtil::getFontColor()
{
    // Looked up on each call, even when a colour is stored, so that the default follows a change
    // of skin.
    const QString skinText = SkinManager::getColor(QStringLiteral("text")).name();
    return value(kEditPage, QStringLiteral("fontColor"), skinText).toString();
}

void SettingUtil::setFontColor(const QColor &color)
{
    // name() leaves out the alpha value: a half-transparent pure red is stored as "#ff0000".
    if (color.isValid())
        setValue(kEditPage, QStringLiteral("fontColor"), color.name());
    else
        remove(kEditPage, QStringLiteral("fontColor"));
}
