/*
 * Builds a fixed-height bar with the two text fields in one pane and the buttons and count in the
 * other, and turns clicks and typing into signals. The constructor creates the widgets and init
 * connects them, so clicks and typing have no effect outside the bar before init has run. A search
 * request carries only a direction and a flag; the text itself travels through searchTextChanged,
 * which is also sent when the bar is shown or hidden. The result count comes back through
 * setFindCount.
 */
#include "editor/findandreplacewidget.h"

#include "widgets/svgpushbutton.h"
#include "widgets/svgtoolbutton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>

namespace {
constexpr int kBarHeight = 58;
constexpr int kButtonSize = 24;

QLineEdit *makeEdit(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setMinimumWidth(120);
    edit->setClearButtonEnabled(true);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Button is a template parameter because the bar mixes two SVG button classes; each must offer
// setSvgFile as well as the usual button setters. NoFocus leaves the keyboard focus where it was,
// so a click does not take it from the search field.
template <typename Button>
Button *makeIconButton(const QString &objectName, const QString &toolTip, const QString &svg,
                       QWidget *parent)
{
    auto *button = new Button(parent);
    button->setObjectName(objectName);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(toolTip);
    button->setSvgFile(svg);
    return button;
}

QPushButton *makeTextButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Minimum and maximum width are both 80, which fixes the width; the height is only capped at
    // kButtonSize.
    button->setMinimumWidth(80);
    button->setMaximumSize(80, kButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

FindAndReplaceWidget::FindAndReplaceWidget(QWidget *parent)
    : InitWidget(parent)
{
    setupForm();
}

FindAndReplaceWidget::~FindAndReplaceWidget() = default;

void FindAndReplaceWidget::setupForm()
{
    setObjectName(QStringLiteral("FindAndReplaceWidget"));
    resize(293, kBarHeight);
    // Equal minimum and maximum pin the height; the width stays free to follow the parent's
    // layout.
    setMinimumHeight(kBarHeight);
    setMaximumHeight(kBarHeight);
    setWindowTitle(QStringLiteral("查找替换"));

    auto *mainLayout = new QHBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setHandleWidth(2);
    // Dragging the handle cannot squeeze either pane down to nothing.
    m_splitter->setChildrenCollapsible(false);
    mainLayout->addWidget(m_splitter);

    // A QSplitter takes widgets created with it as parent as its panes, in order of creation, so
    // this one comes before functionWidget.
    auto *verticalLayoutWidget = new QWidget(m_splitter);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    auto *editLayout = new QVBoxLayout(verticalLayoutWidget);
    editLayout->setObjectName(QStringLiteral("editLayout"));
    editLayout->setSpacing(0);
    editLayout->setContentsMargins(0, 0, 0, 0);
    m_searchEdit =
        makeEdit(QStringLiteral("searchEdit"), QStringLiteral("待搜索文本"), verticalLayoutWidget);
    m_replaceEdit =
        makeEdit(QStringLiteral("replaceEdit"), QStringLiteral("待替换文本"), verticalLayoutWidget);
    editLayout->addWidget(m_searchEdit);
    editLayout->addWidget(m_replaceEdit);

    auto *functionWidget = new QWidget(m_splitter);
    functionWidget->setObjectName(QStringLiteral("functionWidget"));
    auto *functionLayout = new QVBoxLayout(functionWidget);
    functionLayout->setObjectName(QStringLiteral("functionLayout"));
    functionLayout->setSpacing(0);
    functionLayout->setContentsMargins(0, 0, 0, 0);

    auto *searchLayout = new QHBoxLayout;
    searchLayout->setObjectName(QStringLiteral("searchLayout"));
    searchLayout->setSpacing(2);
    m_searchDown = makeIconButton<SvgPushButton>(
        QStringLiteral("searchDown"), QStringLiteral("向下查找"),
        QStringLiteral(":/res/svg/ic_search_down.svg"), functionWidget);
    m_searchUp =
        makeIconButton<SvgPushButton>(QStringLiteral("searchUp"), QStringLiteral("向上查找"),
                                      QStringLiteral(":/res/svg/ic_search_up.svg"), functionWidget);
    m_searchCount = new QLabel(QStringLiteral("0 个结果"), functionWidget);
    m_searchCount->setObjectName(QStringLiteral("searchCount"));
    m_searchCount->setMinimumWidth(80);
    m_searchCount->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_searchCount->setAlignment(Qt::AlignCenter);
    m_close =
        makeIconButton<SvgToolButton>(QStringLiteral("close"), QStringLiteral("关闭"),
                                      QStringLiteral(":/res/svg/ic_close.svg"), functionWidget);
    m_close->setIconSize(QSize(14, 14));
    searchLayout->addWidget(m_searchDown);
    searchLayout->addWidget(m_searchUp);
    searchLayout->addWidget(m_searchCount);
    // The stretch takes up the spare width and pushes the close button to the far edge.
    searchLayout->addStretch();
    searchLayout->addWidget(m_close);

    auto *replaceLayout = new QHBoxLayout;
    replaceLayout->setObjectName(QStringLiteral("replaceLayout"));
    replaceLayout->setSpacing(2);
    m_replace = makeTextButton(QStringLiteral("replace"), QStringLiteral("替换"), functionWidget);
    m_replaceAll =
        makeTextButton(QStringLiteral("replaceAll"), QStringLiteral("全部替换"), functionWidget);
    replaceLayout->addWidget(m_replace);
    replaceLayout->addWidget(m_replaceAll);
    replaceLayout->addStretch();

    functionLayout->addLayout(searchLayout);
    functionLayout->addLayout(replaceLayout);
}

void FindAndReplaceWidget::init()
{
    // hide calls the virtual setVisible(false), so closing by the button also sends the empty
    // search text and emits onHide.
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::hide);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &FindAndReplaceWidget::searchTextChanged);
    // includeCurrent is false for both arrows, so a step moves on from the selected match instead
    // of finding it again.
    connect(m_searchDown, &QAbstractButton::clicked, this,
            [this]() { emit searchText(false, false); });
    connect(m_searchUp, &QAbstractButton::clicked, this,
            [this]() { emit searchText(true, false); });
    connect(m_replace, &QAbstractButton::clicked, this,
            [this]() { emit replace(m_replaceEdit->text(), false); });
    connect(m_replaceAll, &QAbstractButton::clicked, this,
            [this]() { emit replace(m_replaceEdit->text(), true); });
}

void FindAndReplaceWidget::setVisible(bool visible)
{
    InitWidget::setVisible(visible);
    // Tests the argument, not isVisible(), which stays false while a parent is hidden. When
    // hiding, the empty text goes out first, so listeners can drop their marks before onHide
    // arrives.
    emit searchTextChanged(visible ? m_searchEdit->text() : QString());
    if (visible)
        m_searchEdit->setFocus(Qt::OtherFocusReason);
    else
        emit onHide();
}

void FindAndReplaceWidget::setSearchText(const QString &text)
{
    m_searchEdit->setText(text);
    // setText emits textChanged only when the text differs, so this emit lets a repeated search
    // for the same text go out too. A changed text has by then already been sent through the
    // connection made in init.
    emit searchTextChanged(isVisible() ? m_searchEdit->text() : QString());
}

QString FindAndReplaceWidget::currentSearchText() const
{
    return m_searchEdit->text();
}

// The replacement field stays editable; only the two buttons that act on the editor are switched.
void FindAndReplaceWidget::setReplaceEnabled(bool enabled)
{
    m_replace->setEnabled(enabled);
    m_replaceAll->setEnabled(enabled);
}

void FindAndReplaceWidget::setFindCount(int count)
{
    m_searchCount->setText(QStringLiteral("%1 个结果").arg(count));
}
