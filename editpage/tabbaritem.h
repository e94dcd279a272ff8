#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// One tab of a CustomTabBar driven by TabBarModel. `data` holds what the tab
// stands for (a QSharedPointer<OneBook> or QSharedPointer<OneChapter>); the
// model then answers the book's or chapter's current name instead of `text`.
struct TabBarItem
{
    QString text;
    QIcon icon;
    QColor textColor;
    QColor selectColor;
    QVariant data;
    QString toolTip;
    Qt::Alignment textAlignment = Qt::AlignVCenter;
    int maxWidth = 200;
    int minWidth = 60;
    bool closeable = true;
    bool movable = true;
    bool onlyRead = false;
    QIcon readOnlyIcon;
    QWidget *widget = nullptr; // the owner's page for this tab; not owned, never read by the model
};

Q_DECLARE_METATYPE(TabBarItem)
