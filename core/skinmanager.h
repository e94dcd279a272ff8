#pragma once

#include "core/skinitem.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// The available skins, the current one and its colour map; GUI thread only.
class SkinManager
{
public:
    // Rebuilds the list from the skins folder and applies the saved skin or the built-in one.
    static void loadSkins();
    // Applies the skin at that index of the list. On failure the previous skin stays
    // current and registered.
    static bool ChangeSkin(int index);

    // Sets the widget's style sheet built from the templates of the current skin,
    // their "@name@" placeholders filled from the colour map.
    static void applyQss(QWidget *widget, const QStringList &files);
    // The current colour of that name; invalid when the colour map lacks it.
    static QColor getColor(const QString &name);
    // Colour texts of the colour tables: "#..." and "rgb(...)"/"rgba(...)".
    static QColor parseColor(const QString &text);
    // Whether the current skin paints its windows on a dark ground; painters that choose
    // their own colours ask this to keep them readable.
    static bool isDark();

    static QList<SkinItem> getSkinList();
    static SkinItem getCurrentSkin();

    static bool getBackgroundEnable();
    static QString getBackgroundFile();
    static int getBackgroundOpacity();
    static int getBackgroundMode();
    static void setBackgroundEnable(bool enable);
    static void setBackgroundFile(const QString &file);
    static void setBackgroundOpacity(int opacity);
    static void setBackgroundMode(int mode);
    // The opacity of the interface over the background picture: 0.7 to 1.0.
    static float getBackgroundOpacityF();

private:
    friend class SkinItem;
    static void makeCurrent(const SkinItem &item, const QJsonObject &colors);
};
