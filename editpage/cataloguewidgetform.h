/*
 * Completes the nested Ui struct of CatalogueWidget, which gathers pointers to the panel's widgets
 * so that several source files can reach them through one object.
 */
#pragma once

// The widgets of the catalogue panel, named as the style sheets know them.
// Shared by the files that implement CatalogueWidget.

#include "editpage/cataloguewidget.h"

// The members are pointers, so declaring the class names is enough here. A source file that calls
// into one of these widgets includes its full header itself, as the recycle code does for
// QListView and QPushButton.
QT_BEGIN_NAMESPACE
class QButtonGroup;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
QT_END_NAMESPACE
class ElidedLabel;
class SvgPushButton;
class SvgToolButton;

// Every pointer starts null, so none may be used before the widgets have been built.
struct CatalogueWidget::Ui
{
    SvgPushButton *bookSetting = nullptr;
    SvgPushButton *uploadBook = nullptr;
    SvgToolButton *downloadBook = nullptr;
    QLabel *bookYunId = nullptr;
    SvgPushButton *hideButton = nullptr;
    QLabel *bookImg = nullptr;
    ElidedLabel *bookName = nullptr;
    QLabel *bookMsg = nullptr;
    QPushButton *newChapter = nullptr;
    QPushButton *newSubsection = nullptr;
    QPushButton *chapters = nullptr;
    QPushButton *outlines = nullptr;
    QPushButton *recycles = nullptr;
    SvgToolButton *sort = nullptr;
    QStackedWidget *catalogueStackedWidget = nullptr;
    QWidget *chapterStatckedPage = nullptr;
    QWidget *outlineListStatckedPage = nullptr;
    QWidget *recycleStatckedPage = nullptr;
    QListView *chapterListView = nullptr;
    QListView *outlineListView = nullptr;
    QListView *recycleListView = nullptr;
    QButtonGroup *chapterAndOutlineGroup = nullptr;

    void setupUi(QWidget *form);
};
