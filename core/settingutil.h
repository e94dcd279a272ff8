#pragma once

#include <QString>
#include <QVariant>

class QColor;

// The program's only access to its persistent user settings: a store of
// QSettings ("Pennora", "DesktopApplication") keyed "group/key". Every call
// opens its own short-lived store object, so any thread may call at any time
// and a value written is seen by the next read.
class SettingUtil
{
public:
    // The stored value of group/key, or defaultValue when the key is missing.
    static QVariant value(const QString &group, const QString &key,
                          const QVariant &defaultValue = QVariant());
    static void setValue(const QString &group, const QString &key, const QVariant &value);
    static void remove(const QString &group, const QString &key);

    // Typed settings of the editor ("EditPage") and the cloud upload ("Cloud").
    static bool getAutoDialogComplete();
    static void setAutoDialogComplete(bool value);
    static bool getCheckSensitive();
    static void setCheckSensitive(bool value);
    static bool getFirstIndent();
    static void setFirstIndent(bool value);
    static bool getFocusMode();
    static void setFocusMode(bool value);
    static bool getFontBold();
    static void setFontBold(bool value);
    static int getFontBottomMargin();
    static void setFontBottomMargin(int value);
    static bool getFontItalic();
    static void setFontItalic(bool value);
    static int getFontLineHeight();
    static void setFontLineHeight(int value);
    static int getFontMargin();
    static void setFontMargin(int value);
    static int getFontSize();
    static void setFontSize(int value);
    static bool getKeySoundEnable();
    static void setKeySoundEnable(bool value);
    static QString getKeySoundFile();
    static void setKeySoundFile(const QString &value);
    static int getKeySoundPlayType();
    static void setKeySoundPlayType(int value);
    static int getKeySoundType();
    static void setKeySoundType(int value);
    static float getKeySoundVolume();
    static void setKeySoundVolume(float value);
    static bool getTextLine();
    static void setTextLine(bool value);
    static bool getTypesetMoreLine();
    static void setTypesetMoreLine(bool value);
    static bool getCloseAutoCloud();
    static void setCloseAutoCloud(bool value);
    static bool getIdleCloud();
    static void setIdleCloud(bool value);

    // The editor font family; by default the family of the application font.
    static QString getFontFamily();
    static void setFontFamily(const QString &value);
    // The editor text colour as a colour name; by default the current skin's
    // colour "text" as #rrggbb.
    static QString getFontColor();
    // A valid colour is stored by
    // name, an invalid one removes the key so that the skin's colour applies.
    static void setFontColor(const QColor &color);
};
