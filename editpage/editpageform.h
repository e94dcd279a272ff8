/*
 * Defines the struct through which the code of EditPage reaches its widgets. The members are null
 * until setupUi has run, and it fills them all in one pass. They own nothing: the objects belong
 * to the page through Qt's parent chain, so the pointers must not be used once the page's children
 * are gone. Layouts and spacers aren't kept here.
 */
#pragma once

// The widgets of the edit page, named as its style sheet knows them. Shared
// by the files that implement EditPage.

#include "editpage/editpage.h"

// Forward declarations are enough for pointer members. A file that calls into one of these widgets
// has to include its header itself.
QT_BEGIN_NAMESPACE
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QWidget;
QT_END_NAMESPACE
class AutoMinWidthLayout;
class RotateButton;
class SvgToolButton;

// A nested struct defined outside its class, so files that include only editpage.h don't depend on
// the widget list and needn't be rebuilt when it changes.
struct EditPage::Ui
{
    QSplitter *mainSplitter = nullptr;
    AutoMinWidthLayout *editLeft = nullptr;
    QWidget *buttonWidget = nullptr;
    RotateButton *catalogue = nullptr;
    RotateButton *functions = nullptr;
    QStackedWidget *editLeftStack = nullptr;
    // Not a widget: it only links the checked states of catalogue and functions and has no part in
    // the layout.
    QButtonGroup *editLeftButtonGroup = nullptr;
    QWidget *editRight = nullptr;
    QWidget *toolWidget = nullptr;
    SvgToolButton *undo = nullptr;
    SvgToolButton *redo = nullptr;
    SvgToolButton *copyAll = nullptr;
    SvgToolButton *typeset = nullptr;
    SvgToolButton *fontStyle = nullptr;
    SvgToolButton *outPutDocx = nullptr;
    SvgToolButton *cloudDownload = nullptr;
    SvgToolButton *save = nullptr;
    QFrame *wordCountFrame = nullptr;
    QFrame *wordSpeedFrame = nullptr;
    QFrame *timeFrame = nullptr;
    QFrame *lockFrame = nullptr;
    QLabel *wordCountLabel = nullptr;
    QLabel *wordCount = nullptr;
    QLabel *wordSpeedLabel = nullptr;
    QLabel *wordSpeed = nullptr;
    QLabel *useTime = nullptr;
    QLabel *freeTime = nullptr;
    QLabel *lockCountLabel = nullptr;
    QLabel *lockCount = nullptr;
    QFrame *fontFrame = nullptr;
    QFontComboBox *fontComboBox = nullptr;
    QSpinBox *fontSize = nullptr;
    QPushButton *fontColor = nullptr;
    SvgToolButton *fontBold = nullptr;
    SvgToolButton *fontItalic = nullptr;
    SvgToolButton *firstIndent = nullptr;
    SvgToolButton *textLine = nullptr;
    QCheckBox *typesetMoreLine = nullptr;
    QLabel *fontMarginLabel = nullptr;
    QSpinBox *fontMargin = nullptr;
    QLabel *fontLineHeightLabel = nullptr;
    QComboBox *fontLineHeight = nullptr;
    QLabel *fontBottomMarginLabel = nullptr;
    QSpinBox *fontBottomMargin = nullptr;
    QSplitter *editSplitter = nullptr;

    void setupUi(QFrame *page);
};
