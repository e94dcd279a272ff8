/*
 * Builds the widget tree of the edit page: a horizontal splitter with a button strip and a panel
 * stack on the left, and a tool bar, a style row and a second splitter on the right. setupUi
 * creates the widgets from the outside in and stores them in the Ui members, while the file-local
 * helpers produce the repeated buttons, frames and labels. The panel stack and the inner splitter
 * stay empty here and no signals are connected, so the texts, numbers and enabled states are only
 * starting values. The object names are what style sheet selectors match, so renaming one can
 * silently drop its styling.
 */
#include "editpage/editpageform.h"

#include "widgets/autominwidthlayout.h"
#include "widgets/rotatebutton.h"
#include "widgets/svgtoolbutton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Builds a tool bar button with its text under the icon. The width is only a minimum, so a longer
// text can widen the button; callers with longer texts or a menu arrow pass 50 or 60 instead of
// the default 40.
SvgToolButton *toolButton(QWidget *parent, const char *name, const QString &text,
                          const QString &svg, int minWidth = 40)
{
    auto *button = new SvgToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(minWidth, 46);
    // Without a focus policy a click leaves the keyboard focus where it was, so the user can go on
    // typing after using the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(text);
    button->setSvgFile(svg);
    return button;
}

// Builds a small on/off button for the style row. It gets no text, so the tooltip is the only
// place where its function is spelled out.
SvgToolButton *styleButton(QWidget *parent, const char *name, const QString &tip,
                           const QString &svg)
{
    auto *button = new SvgToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(22, 22);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(true);
    button->setToolTip(tip);
    button->setSvgFile(svg);
    return button;
}

// A statistics frame: two centred labels, one above the other.
QFrame *statFrame(QWidget *parent, const char *name, const char *layoutName, QLabel **top,
                  const char *topName, const QString &topText, QLabel **bottom,
                  const char *bottomName, const QString &bottomText)
{
    // top and bottom are written without a check, so both must be valid addresses. The labels
    // become children of the frame and are deleted with it; the caller only gets pointers to them.
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setMinimumWidth(86);
    auto *layout = new QVBoxLayout(frame);
    layout->setObjectName(QString::fromLatin1(layoutName));
    layout->setSpacing(0);
    layout->setContentsMargins(5, 4, 5, 4);
    *top = new QLabel(topText, frame);
    (*top)->setObjectName(QString::fromLatin1(topName));
    (*top)->setAlignment(Qt::AlignCenter);
    *bottom = new QLabel(bottomText, frame);
    (*bottom)->setObjectName(QString::fromLatin1(bottomName));
    (*bottom)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*top);
    layout->addWidget(*bottom);
    return frame;
}

// The indent sets a caption apart from the control before it: with the style row's spacing of 4,
// the text starts 4 + 10 = 14 pixels after that control.
QLabel *indentedLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setIndent(10);
    return label;
}

} // namespace

// Needs a non-null page and is meant to run once for it: a second call would build another set of
// widgets and overwrite the pointers to the first. The widgets all descend from the page, so Qt
// deletes them with it.
void EditPage::Ui::setupUi(QFrame *page)
{
    page->setObjectName(QStringLiteral("EditPage"));
    page->resize(1013, 591);
    auto *horizontalLayout = new QHBoxLayout(page);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout->setSpacing(6);
    horizontalLayout->setContentsMargins(6, 6, 6, 6);

    mainSplitter = new QSplitter(Qt::Horizontal, page);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    mainSplitter->setHandleWidth(4);
    // Dragging the handle stops at a pane's minimum size instead of hiding the pane.
    mainSplitter->setChildrenCollapsible(false);
    horizontalLayout->addWidget(mainSplitter);

    // Left: the button strip and the panel stack.
    editLeft = new AutoMinWidthLayout(mainSplitter);
    editLeft->setObjectName(QStringLiteral("editLeft"));
    editLeft->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // The minimum equals the fixed width of the button strip, so the pane can shrink to the strip
    // alone. At the maximum of 260 the stack gets 260 - 32 - 1 = 227 pixels, where 1 is the layout
    // spacing, so the stack's own maximum of 260 isn't reached inside this pane.
    editLeft->setMinimumWidth(32);
    editLeft->setMaximumWidth(260);
    auto *editLeftLayout = new QHBoxLayout(editLeft);
    editLeftLayout->setObjectName(QStringLiteral("editLeftLayout"));
    editLeftLayout->setSpacing(1);
    editLeftLayout->setContentsMargins(0, 0, 0, 0);
    buttonWidget = new QWidget(editLeft);
    buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
    buttonWidget->setFixedWidth(32);
    auto *buttonLayout = new QVBoxLayout(buttonWidget);
    buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(1, 1, 1, 1);
    catalogue = new RotateButton(buttonWidget, -90);
    catalogue->setObjectName(QStringLiteral("catalogue"));
    catalogue->setCheckable(true);
    catalogue->setFixedHeight(70);
    catalogue->setText(QStringLiteral("章节目录"));
    functions = new RotateButton(buttonWidget, -90);
    functions->setObjectName(QStringLiteral("functions"));
    functions->setCheckable(true);
    functions->setFixedHeight(70);
    functions->setText(QStringLiteral("更多功能"));
    buttonLayout->addWidget(catalogue);
    buttonLayout->addWidget(functions);
    // The expanding spacer takes up the spare height and keeps both buttons at the top of the
    // strip.
    buttonLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    editLeftLayout->addWidget(buttonWidget);
    editLeftStack = new QStackedWidget(editLeft);
    editLeftStack->setObjectName(QStringLiteral("editLeftStack"));
    editLeftStack->setMinimumWidth(200);
    editLeftStack->setMaximumWidth(260);
    editLeftLayout->addWidget(editLeftStack, 1);
    // A button group is exclusive by default, so checking one button unchecks the other. Neither
    // is checked here, so a starting choice has to be made after setupUi.
    editLeftButtonGroup = new QButtonGroup(page);
    editLeftButtonGroup->setObjectName(QStringLiteral("editLeftButtonGroup"));
    // No id is given, so Qt assigns negative ones, starting at -2. They can't serve as page
    // indexes of editLeftStack.
    editLeftButtonGroup->addButton(catalogue);
    editLeftButtonGroup->addButton(functions);

    // Right: the tool bar, the style panel and the editor pages.
    editRight = new QWidget(mainSplitter);
    editRight->setObjectName(QStringLiteral("editRight"));
    editRight->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *editRightLayout = new QVBoxLayout(editRight);
    editRightLayout->setObjectName(QStringLiteral("editRightLayout"));
    editRightLayout->setSpacing(4);
    editRightLayout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addLayout below hands it to editRightLayout. Its spacing of 0 puts
    // the style row directly under the tool bar, while the outer spacing of 4 separates both from
    // the editor area.
    auto *editTopLayout = new QVBoxLayout();
    editTopLayout->setObjectName(QStringLiteral("editTopLayout"));
    editTopLayout->setSpacing(0);
    editRightLayout->addLayout(editTopLayout);

    toolWidget = new QWidget(editRight);
    toolWidget->setObjectName(QStringLiteral("toolWidget"));
    // The height and the margins belong together: 52 - 3 - 3 = 46, exactly the minimum height that
    // toolButton sets. Changing one of them means changing the others, or the buttons no longer
    // fit.
    toolWidget->setFixedHeight(52);
    auto *toolLayout = new QHBoxLayout(toolWidget);
    toolLayout->setObjectName(QStringLiteral("toolLayout"));
    toolLayout->setSpacing(1);
    toolLayout->setContentsMargins(5, 3, 5, 3);
    undo = toolButton(toolWidget, "undo", QStringLiteral("撤销"),
                      QStringLiteral(":/res/svg/ic_undo.svg"));
    undo->setEnabled(false);
    redo = toolButton(toolWidget, "redo", QStringLiteral("重做"),
                      QStringLiteral(":/res/svg/ic_redo.svg"));
    redo->setEnabled(false);
    copyAll = toolButton(toolWidget, "copyAll", QStringLiteral("复制"),
                         QStringLiteral(":/res/svg/ic_copy.svg"), 50);
    copyAll->setToolTip(QStringLiteral("一键复制"));
    // Splits the button in two: the main part still clicks, and the arrow beside it opens the
    // menu.
    copyAll->setPopupMode(QToolButton::MenuButtonPopup);
    typeset = toolButton(toolWidget, "typeset", QStringLiteral("排版"),
                         QStringLiteral(":/res/svg/ic_typeset.svg"));
    fontStyle = toolButton(toolWidget, "fontStyle", QStringLiteral("样式"),
                           QStringLiteral(":/res/svg/ic_font.svg"));
    // The only checkable button in the tool bar. Its checked state and the visibility of fontFrame
    // are separate here; setupUi doesn't tie them together.
    fontStyle->setCheckable(true);
    fontStyle->setChecked(false);
    outPutDocx = toolButton(toolWidget, "outPutDocx", QStringLiteral("导出"),
                            QStringLiteral(":/res/svg/ic_output.svg"));
    // The synced look, like the saved look of the next button, is a starting state that isn't read
    // from any book.
    cloudDownload = toolButton(toolWidget, "cloudDownload", QStringLiteral("已同步"),
                               QStringLiteral(":/res/svg/ic_cloud_ready.svg"), 60);
    cloudDownload->setPopupMode(QToolButton::MenuButtonPopup);
    save = toolButton(toolWidget, "save", QStringLiteral("已保存"),
                      QStringLiteral(":/res/svg/ic_save.svg"));
    save->setEnabled(false);
    toolLayout->addWidget(undo);
    toolLayout->addWidget(redo);
    toolLayout->addWidget(copyAll);
    toolLayout->addWidget(typeset);
    toolLayout->addWidget(fontStyle);
    toolLayout->addWidget(outPutDocx);
    // This spacer can shrink to 0 but takes all the spare width, which pushes everything added
    // after it to the right edge.
    toolLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    toolLayout->addWidget(cloudDownload);
    toolLayout->addWidget(save);
    // statFrame fills in the label members through their addresses. The numbers in this and the
    // following frames are sample texts that show until real values are set.
    wordCountFrame = statFrame(toolWidget, "wordCountFrame", "wordCountLayout", &wordCountLabel,
                               "wordCountLabel", QStringLiteral("本次码字(字)"), &wordCount,
                               "wordCount", QStringLiteral("500"));
    wordSpeedFrame = statFrame(toolWidget, "wordSpeedFrame", "wordSpeedLayout", &wordSpeedLabel,
                               "wordSpeedLabel", QStringLiteral("码字速度(字/时)"), &wordSpeed,
                               "wordSpeed", QStringLiteral("500"));
    timeFrame = statFrame(toolWidget, "timeFrame", "timeFrameLayout", &useTime, "useTime",
                          QStringLiteral("● 用时 00:00:00"), &freeTime, "freeTime",
                          QStringLiteral("● 闲置 00:00:00"));
    lockFrame = statFrame(toolWidget, "lockFrame", "lockFrameLayout", &lockCountLabel,
                          "lockCountLabel", QStringLiteral("码字锁定剩余"), &lockCount,
                          "lockCount", QStringLiteral("100 字"));
    toolLayout->addWidget(wordCountFrame);
    toolLayout->addWidget(wordSpeedFrame);
    toolLayout->addWidget(timeFrame);
    toolLayout->addWidget(lockFrame);
    editTopLayout->addWidget(toolWidget);

    fontFrame = new QFrame(editRight);
    fontFrame->setObjectName(QStringLiteral("fontFrame"));
    auto *fontFrameLayout = new QHBoxLayout(fontFrame);
    fontFrameLayout->setObjectName(QStringLiteral("fontFrameLayout"));
    fontFrameLayout->setSpacing(4);
    fontFrameLayout->setContentsMargins(5, 4, 5, 4);
    fontComboBox = new QFontComboBox(fontFrame);
    fontComboBox->setObjectName(QStringLiteral("fontComboBox"));
    fontComboBox->setMaximumWidth(150);
    fontComboBox->setFocusPolicy(Qt::NoFocus);
    // A QFontComboBox is editable by default; this limits it to picking a font from the list.
    fontComboBox->setEditable(false);
    fontComboBox->setToolTip(QStringLiteral("字体"));
    fontSize = new QSpinBox(fontFrame);
    fontSize->setObjectName(QStringLiteral("fontSize"));
    // The spin box clamps each value to this range: its initial 0 first becomes 12, then setValue
    // makes it 16. A later value of 8 would end up as 12, and 72 as 60.
    fontSize->setRange(12, 60);
    fontSize->setValue(16);
    fontSize->setToolTip(QStringLiteral("字体大小"));
    fontColor = new QPushButton(QStringLiteral("颜色"), fontFrame);
    fontColor->setObjectName(QStringLiteral("fontColor"));
    fontColor->setFixedWidth(40);
    fontColor->setMaximumHeight(20);
    fontColor->setCursor(Qt::PointingHandCursor);
    fontColor->setFocusPolicy(Qt::NoFocus);
    fontBold = styleButton(fontFrame, "fontBold", QStringLiteral("粗体"),
                           QStringLiteral(":/res/svg/ic_bold.svg"));
    fontItalic = styleButton(fontFrame, "fontItalic", QStringLiteral("斜体"),
                             QStringLiteral(":/res/svg/ic_italic.svg"));
    firstIndent = styleButton(fontFrame, "firstIndent", QStringLiteral("首行缩进"),
                              QStringLiteral(":/res/svg/ic_indent.svg"));
    textLine = styleButton(fontFrame, "textLine", QStringLiteral("文本底线"),
                           QStringLiteral(":/res/svg/ic_under_line.svg"));
    typesetMoreLine = new QCheckBox(QStringLiteral("排版空行"), fontFrame);
    typesetMoreLine->setObjectName(QStringLiteral("typesetMoreLine"));
    typesetMoreLine->setFocusPolicy(Qt::NoFocus);
    fontMarginLabel = indentedLabel(fontFrame, "fontMarginLabel", QStringLiteral("边距"));
    fontMargin = new QSpinBox(fontFrame);
    fontMargin->setObjectName(QStringLiteral("fontMargin"));
    // Only the lower bound is set, so the upper one stays at the QSpinBox default of 99.
    fontMargin->setMinimum(0);
    fontMargin->setValue(20);
    fontLineHeightLabel = indentedLabel(fontFrame, "fontLineHeightLabel", QStringLiteral("行距"));
    fontLineHeight = new QComboBox(fontFrame);
    fontLineHeight->setObjectName(QStringLiteral("fontLineHeight"));
    fontLineHeight->setFocusPolicy(Qt::NoFocus);
    // The steps aren't even: indexes 0 to 4 rise by 0.25 from 1.00 to 2.00, then by 0.50. Index 3
    // is 1.75, but index 5 is 2.50 and not 2.25, so a factor can't be computed from the index with
    // one formula. Inserting an entry shifts the indexes after it.
    fontLineHeight->addItems({QStringLiteral("1.00倍"), QStringLiteral("1.25倍"),
                              QStringLiteral("1.50倍"), QStringLiteral("1.75倍"),
                              QStringLiteral("2.00倍"), QStringLiteral("2.50倍"),
                              QStringLiteral("3.00倍")});
    fontLineHeight->setCurrentIndex(0);
    fontBottomMarginLabel =
        indentedLabel(fontFrame, "fontBottomMarginLabel", QStringLiteral("底部边距"));
    fontBottomMargin = new QSpinBox(fontFrame);
    fontBottomMargin->setObjectName(QStringLiteral("fontBottomMargin"));
    // Has to come before setValue: with the default maximum of 99, the 200 below would be cut to
    // 99.
    fontBottomMargin->setMaximum(999);
    fontBottomMargin->setSingleStep(10);
    fontBottomMargin->setValue(200);
    // The order of this list is the order on screen from left to right. The element type is
    // written out because the pointers have different types, from which a plain braced list
    // couldn't deduce a common one.
    for (QWidget *w : std::initializer_list<QWidget *>{
             fontComboBox, fontSize, fontColor, fontBold, fontItalic, firstIndent, textLine,
             typesetMoreLine, fontMarginLabel, fontMargin, fontLineHeightLabel, fontLineHeight,
             fontBottomMarginLabel, fontBottomMargin})
        fontFrameLayout->addWidget(w);
    fontFrameLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    editTopLayout->addWidget(fontFrame);

    editSplitter = new QSplitter(Qt::Horizontal, editRight);
    editSplitter->setObjectName(QStringLiteral("editSplitter"));
    editSplitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    editSplitter->setOpaqueResize(true);
    editSplitter->setHandleWidth(4);
    editSplitter->setChildrenCollapsible(false);
    // The stretch of 1 gives the splitter the height that the tool bar and the style row leave
    // over.
    editRightLayout->addWidget(editSplitter, 1);

    // Both panes already are children of the splitter. Adding them again in this order settles
    // their positions, left at index 0 and right at index 1, which the next call depends on.
    mainSplitter->addWidget(editLeft);
    mainSplitter->addWidget(editRight);
    // Extra width goes to the right pane, while the left one keeps its stretch of 0. The factor is
    // stored in the widget's size policy, so this must follow the setSizePolicy call on editRight,
    // which would reset it.
    mainSplitter->setStretchFactor(1, 1);
}
