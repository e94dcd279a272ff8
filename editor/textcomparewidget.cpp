/*
 * Shows an old and a new text side by side with their differences marked, and keeps the two panes
 * scrolling together. New texts are stored first and compared a moment later in updateCompare,
 * which splits one comparison into a view for each pane. When the right pane's highlighter
 * announces its tips, a second delay leads to scrollToFirstDiff, which reads the positions from
 * both tip strips. The stored texts, not the panes, are the source for comparing and copying, so
 * switching the comparison off and on loses nothing.
 */
#include "editor/textcomparewidget.h"

#include "book/wordcounter.h"
#include "editor/customhighlighter.h"
#include "editor/diffedit.h"
#include "editor/highlighttipwidget.h"
#include "editor/textdiff.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"
#include "widgets/svgtoolbutton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSpacerItem>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Used twice: between new texts and their comparison, and between new tips and the scroll to the
// first difference.
constexpr int UpdateDelayMs = 50;

// The comparison without one kind of edit: what one pane shows.
QList<TextDiff::Diff> without(const QList<TextDiff::Diff> &diffs, TextDiff::Operation dropped)
{
    QList<TextDiff::Diff> kept;
    for (const TextDiff::Diff &diff : diffs) {
        if (diff.operation != dropped)
            kept.append(diff);
    }
    // Dropping an edit can leave equal pieces side by side. Equal "ab", Insert "x", Equal "c"
    // without insertions is "ab" and "c", which the merge pass then gets to tidy up.
    return TextDiff::cleanupMerge(kept);
}
} // namespace

// Defined ahead of the constructor and destructor below, because the unique_ptr behind ui needs
// the complete type there.
struct TextCompareWidget::Ui
{
    QVBoxLayout *textCompareLayout = nullptr;
    QHBoxLayout *topLayout = nullptr;
    SvgToolButton *diffButton = nullptr;
    SvgToolButton *syncScrollButton = nullptr;
    QLabel *diffCountLabel = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *verticalLayoutWidget = nullptr;
    QWidget *verticalLayoutWidget_2 = nullptr;
    QVBoxLayout *leftLayout = nullptr;
    QVBoxLayout *rightLayout = nullptr;
    QHBoxLayout *leftTitleLayout = nullptr;
    QHBoxLayout *rightTitleLayout = nullptr;
    QLabel *leftTitleLabel = nullptr;
    QLabel *rightTitleLabel = nullptr;
    QLabel *leftCountLabel = nullptr;
    QLabel *rightCountLabel = nullptr;
    SvgToolButton *leftCopyButton = nullptr;
    SvgToolButton *rightCopyButton = nullptr;
    DiffEdit *leftDiffEdit = nullptr;
    DiffEdit *rightDiffEdit = nullptr;

    static SvgToolButton *toolButton(QWidget *parent, const char *name, const QString &toolTip,
                                     const QString &svg, bool checkable)
    {
        auto *button = new SvgToolButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(toolTip);
        button->setSvgFile(svg);
        // Checkable buttons start switched on. This happens before the constructor connects
        // toggled, so it doesn't set off a comparison.
        if (checkable) {
            button->setCheckable(true);
            button->setChecked(true);
        }
        return button;
    }

    static QLabel *label(QWidget *parent, const char *name, const QString &text)
    {
        auto *label = new QLabel(text, parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setMargin(5);
        return label;
    }

    // One half of the splitter: a title row, then the pane.
    static QWidget *half(QWidget *parent, const char *name, const char *layoutName,
                         const char *titleLayoutName, QVBoxLayout *&layout,
                         QHBoxLayout *&titleLayout, QLabel *titleLabel, QLabel *countLabel,
                         SvgToolButton *copyButton, DiffEdit *edit)
    {
        // Labels, button and pane come in with another parent; adding them to these layouts moves
        // them under this new widget. The two layouts are created here and handed back through the
        // reference parameters.
        auto *widget = new QWidget(parent);
        widget->setObjectName(QString::fromLatin1(name));
        layout = new QVBoxLayout(widget);
        layout->setObjectName(QString::fromLatin1(layoutName));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        titleLayout = new QHBoxLayout();
        titleLayout->setObjectName(QString::fromLatin1(titleLayoutName));
        // The stretch of 1 gives the title the spare width and pushes the count and the copy
        // button to the right.
        titleLayout->addWidget(titleLabel, 1);
        titleLayout->addWidget(countLabel);
        titleLayout->addWidget(copyButton);
        layout->addLayout(titleLayout);
        layout->addWidget(edit);
        return widget;
    }

    void setupUi(QWidget *widget)
    {
        widget->setObjectName(QStringLiteral("TextCompareWidget"));
        widget->resize(800, 505);
        textCompareLayout = new QVBoxLayout(widget);
        textCompareLayout->setObjectName(QStringLiteral("textCompareLayout"));
        textCompareLayout->setSpacing(0);

        topLayout = new QHBoxLayout();
        topLayout->setObjectName(QStringLiteral("topLayout"));
        topLayout->setSpacing(4);
        diffButton = toolButton(widget, "diffButton", QStringLiteral("显示对比"),
                                QStringLiteral(":/res/svg/ic_diff.svg"), true);
        syncScrollButton = toolButton(widget, "syncScrollButton", QStringLiteral("同步滚动"),
                                      QStringLiteral(":/res/svg/ic_sync_scroll.svg"), true);
        // A placeholder; updateCompare writes the real number.
        diffCountLabel = new QLabel(QStringLiteral("1 个差异"), widget);
        diffCountLabel->setObjectName(QStringLiteral("diffCountLabel"));
        diffCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        diffCountLabel->setIndent(10);
        topLayout->addWidget(diffButton);
        topLayout->addWidget(syncScrollButton);
        topLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        topLayout->addWidget(diffCountLabel);
        textCompareLayout->addLayout(topLayout);

        splitter = new QSplitter(Qt::Horizontal, widget);
        splitter->setObjectName(QStringLiteral("splitter"));
        splitter->setOpaqueResize(true);
        splitter->setHandleWidth(5);
        // Neither pane can be dragged shut; together with their minimum width of 200 both stay in
        // view.
        splitter->setChildrenCollapsible(false);

        // Everything that goes into the two halves is created first, because half takes these
        // pointers by value and would otherwise be given null.
        leftTitleLabel = label(widget, "leftTitleLabel", QString());
        rightTitleLabel = label(widget, "rightTitleLabel", QString());
        // Titles may carry names: shown as written.
        leftTitleLabel->setTextFormat(Qt::PlainText);
        rightTitleLabel->setTextFormat(Qt::PlainText);
        leftCountLabel = label(widget, "leftCountLabel", QStringLiteral("0 字"));
        rightCountLabel = label(widget, "rightCountLabel", QStringLiteral("0 字"));
        leftCopyButton = toolButton(widget, "leftCopyButton", QStringLiteral("复制"),
                                    QStringLiteral(":/res/svg/ic_copy.svg"), false);
        rightCopyButton = toolButton(widget, "rightCopyButton", QStringLiteral("复制"),
                                     QStringLiteral(":/res/svg/ic_copy.svg"), false);
        // Loops over the addresses of the two fields, so that the new widgets end up in the fields
        // and not in a loop copy.
        for (DiffEdit **edit : {&leftDiffEdit, &rightDiffEdit}) {
            *edit = new DiffEdit(widget);
            (*edit)->setMinimumWidth(200);
        }
        leftDiffEdit->setObjectName(QStringLiteral("leftDiffEdit"));
        rightDiffEdit->setObjectName(QStringLiteral("rightDiffEdit"));

        verticalLayoutWidget =
            half(splitter, "verticalLayoutWidget", "leftLayout", "leftTitleLayout", leftLayout,
                 leftTitleLayout, leftTitleLabel, leftCountLabel, leftCopyButton, leftDiffEdit);
        verticalLayoutWidget_2 = half(
            splitter, "verticalLayoutWidget_2", "rightLayout", "rightTitleLayout", rightLayout,
            rightTitleLayout, rightTitleLabel, rightCountLabel, rightCopyButton, rightDiffEdit);
        // The splitter is already the parent of both halves; adding them in this order puts the
        // old text left and the new one right.
        splitter->addWidget(verticalLayoutWidget);
        splitter->addWidget(verticalLayoutWidget_2);
        // The splitter takes the spare height, while the button row keeps its own.
        textCompareLayout->addWidget(splitter, 1);
    }
};

TextCompareWidget::TextCompareWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // Red marks what the old text lost, green what the new one gained, matching the split made in
    // updateCompare.
    ui->leftDiffEdit->getFinder()->setColor(QColor(255, 25, 25, 255));
    ui->rightDiffEdit->getFinder()->setColor(QColor(25, 255, 25, 255));

    connect(ui->diffButton, &QAbstractButton::toggled, this, &TextCompareWidget::updateCompare);
    // Each bar drives the other, so one movement comes back as a second call with the panes
    // swapped; followScroll ends that exchange.
    connect(ui->leftDiffEdit->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { followScroll(ui->leftDiffEdit, ui->rightDiffEdit, value); });
    connect(ui->rightDiffEdit->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { followScroll(ui->rightDiffEdit, ui->leftDiffEdit, value); });
    // The lambdas read the members at the moment of the click, so they copy the texts and titles
    // set last.
    connect(ui->leftCopyButton, &QAbstractButton::clicked, this,
            [this] { copyText(m_oldText, m_oldTitle); });
    connect(ui->rightCopyButton, &QAbstractButton::clicked, this,
            [this] { copyText(m_newText, m_newTitle); });
    // The right pane is filled after the left one in updateCompare, so its tips are the cue. The
    // delay lets the tips reach the strips, which scrollToFirstDiff asks for positions.
    connect(ui->rightDiffEdit->getHighlighter(), &CustomHighlighter::onHighlightTip, this, [this] {
        QTimer::singleShot(UpdateDelayMs, this, &TextCompareWidget::scrollToFirstDiff);
    });
}

// The member ui is destroyed before the QWidget base deletes the child panes, and the scroll
// lambdas use ui.
TextCompareWidget::~TextCompareWidget()
{
    // The panes clear their documents as they go, which moves their scroll bars: by
    // then the form is gone, so nothing may follow the scrolling any more.
    ui->leftDiffEdit->verticalScrollBar()->disconnect(this);
    ui->rightDiffEdit->verticalScrollBar()->disconnect(this);
}

DiffEdit *TextCompareWidget::leftEdit() const
{
    return ui->leftDiffEdit;
}

DiffEdit *TextCompareWidget::rightEdit() const
{
    return ui->rightDiffEdit;
}

void TextCompareWidget::setCompareText(const QString &oldTitle, const QString &oldText,
                                       const QString &newTitle, const QString &newText,
                                       int wordCountType)
{
    // Titles appear at once, while the comparison of the texts follows after the delay.
    setTitles(oldTitle, newTitle);
    setTexts(oldText, newText, wordCountType);
}

void TextCompareWidget::setTexts(const QString &oldText, const QString &newText, int wordCountType)
{
    // remove() keeps a null text null: "no old version" survives.
    m_oldText = oldText;
    // Line ends of "\r\n" and "\n" become alike, so texts that differ only in this show no
    // differences.
    m_oldText.remove(QLatin1Char('\r'));
    m_newText = newText;
    m_newText.remove(QLatin1Char('\r'));
    // The counts use the texts as passed in, with any '\r' still in them.
    ui->leftCountLabel->setText(
        QStringLiteral("%1 字").arg(WordCounter::count(oldText, wordCountType)));
    ui->rightCountLabel->setText(
        QStringLiteral("%1 字").arg(WordCounter::count(newText, wordCountType)));
    // The comparison reads the members when the timer fires. If texts are set twice within the
    // delay, both runs compare the newer pair.
    QTimer::singleShot(UpdateDelayMs, this, &TextCompareWidget::updateCompare);
}

void TextCompareWidget::setTitles(const QString &oldTitle, const QString &newTitle)
{
    m_oldTitle = oldTitle;
    m_newTitle = newTitle;
    ui->leftTitleLabel->setText(oldTitle);
    ui->rightTitleLabel->setText(newTitle);
}

void TextCompareWidget::updateCompare()
{
    // Called by the timer and by the button, so the state is read from the button itself.
    const bool compare = ui->diffButton->isChecked();
    ui->diffCountLabel->setVisible(compare);
    // Without comparison each pane gets its whole text and a null first text, and the difference
    // count is hidden.
    if (!compare) {
        ui->leftDiffEdit->setDiffText(QString(), m_oldText);
        ui->rightDiffEdit->setDiffText(QString(), m_newText);
        return;
    }
    // One comparison serves both panes: the left shows the old text with its
    // deletions, the right the new text with its insertions.
    const QList<TextDiff::Diff> diffs = TextDiff::diffMain(m_oldText, m_newText, true);
    // For old "abc" and new "abXc" the pieces are "ab", an inserted "X" and "c". The left pane
    // drops the "X" and shows "abc"; the right one keeps it, marked as an insertion.
    ui->leftDiffEdit->setDiffs(without(diffs, TextDiff::Insert));
    ui->rightDiffEdit->setDiffs(without(diffs, TextDiff::Delete));
    // Counted on the unfiltered list, so deletions and insertions both enter the number; either
    // pane's list would miss one kind.
    ui->diffCountLabel->setText(QStringLiteral("%1 个差异").arg(TextDiff::editCount(diffs)));
}

void TextCompareWidget::scrollToFirstDiff()
{
    // -1 means that a strip has no tips, so it must not take part in the comparison as a small
    // position.
    const int a = ui->leftDiffEdit->getTipWidget()->firstTipPosition();
    const int b = ui->rightDiffEdit->getTipWidget()->firstTipPosition();
    if (a != -1 && (b == -1 || a < b)) {
        // Puts the difference in the middle of the pane: position 900 in a pane 400 px high
        // scrolls to 700. A position of 50 would give -150, which the scroll bar limits to its
        // minimum.
        ui->leftDiffEdit->verticalScrollBar()->setValue(a - ui->leftDiffEdit->height() / 2);
    } else if (b != -1) {
        // Also taken when both positions are equal. The other pane comes along through
        // followScroll if synchronous scrolling is on.
        ui->rightDiffEdit->verticalScrollBar()->setValue(b - ui->rightDiffEdit->height() / 2);
    } else {
        // Neither pane has a tip, so the view returns to the top.
        QScrollBar *bar = ui->leftDiffEdit->verticalScrollBar();
        bar->setValue(bar->minimum());
    }
}

void TextCompareWidget::followScroll(DiffEdit *from, DiffEdit *to, int value)
{
    if (!ui->syncScrollButton->isChecked())
        return;
    QScrollBar *source = from->verticalScrollBar();
    QScrollBar *target = to->verticalScrollBar();
    // Setting the target calls this method again with the panes swapped. That inner call sets this
    // bar in turn, but with its signals blocked nothing further follows and the exchange stops.
    const QSignalBlocker blocker(source);
    // A maximum of 0 means that the source has nothing to scroll; the test also keeps the division
    // below from dividing by zero.
    if (source->maximum() == 0)
        target->setValue(target->minimum());
    else
        target->setValue(int(float(value) / float(source->maximum()) * float(target->maximum())));
}

void TextCompareWidget::copyText(const QString &text, const QString &title)
{
    // Copies the stored text, which has no '\r' and doesn't depend on what the pane shows at the
    // moment.
    QGuiApplication::clipboard()->setText(text);
    PlainToast::show(this, QStringLiteral("已复制版本【%1】内容").arg(title), ToastType::Normal,
                     ToastPos::TopCenter, 4000);
}
