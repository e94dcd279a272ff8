/*
 * Builds an editor whose text is coloured by a highlighter and whose coloured runs show as bars on
 * a strip at the right edge. The constructor creates both helpers and hands the finders to the
 * highlighter; the first show connects highlighter to strip and applies the style. From then on a
 * change in the number of blocks leads, after a short delay, to a new line-height pass and fresh
 * highlighting, and a resize highlights again at once. Style and line height are written only
 * where they differ from what the document already has, so repeated calls stay cheap.
 */
#include "editor/highlighttextedit.h"

#include "core/settingutil.h"
#include "editor/customhighlighter.h"
#include "editor/highlighttipwidget.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace {
constexpr int kStripWidth = 15;
constexpr int kLineHeightDelayMs = 50;
constexpr int kLineHeights[] = {100, 125, 150, 175, 200, 250, 300};
} // namespace

HighlightTextEdit::HighlightTextEdit(const QList<HighlightFinder *> &finders, QWidget *parent)
    : PasteGuarded(parent)
{
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursorWidth(2);
    setAcceptRichText(false);
    setAlignment(Qt::AlignJustify);
    // Both helpers are children of the editor and are deleted with it. They must exist before
    // finders are added and before a resize event arrives, since those paths use the pointers
    // unchecked.
    m_tipWidget = new HighlightTipWidget(this);
    m_highlighter = new CustomHighlighter(this);
    addFinders(finders);
}

HighlightTextEdit::HighlightTextEdit(QWidget *parent)
    : HighlightTextEdit(QList<HighlightFinder *>(), parent)
{}

HighlightTextEdit::~HighlightTextEdit() = default;

void HighlightTextEdit::addFinders(const QList<HighlightFinder *> &finders)
{
    for (HighlightFinder *finder : finders)
        m_highlighter->addFinder(finder);
}

void HighlightTextEdit::removeFinders(const QList<HighlightFinder *> &finders)
{
    for (HighlightFinder *finder : finders)
        m_highlighter->removeFinder(finder);
}

CustomHighlighter *HighlightTextEdit::getHighlighter() const
{
    return m_highlighter;
}

HighlightTipWidget *HighlightTextEdit::getTipWidget() const
{
    return m_tipWidget;
}

void HighlightTextEdit::rehighlight()
{
    m_highlighter->rehighlight();
}

void HighlightTextEdit::applyStyle()
{
    QTextDocument *doc = document();
    // Keeps the style from becoming an undo step. In Qt, switching undo off also empties the undo
    // history, so edits made before this call can't be undone after it. With the signals blocked,
    // the line-height pass below doesn't reach listeners of the document.
    doc->setUndoRedoEnabled(false);
    doc->blockSignals(true);

    // Each step only when its value changed: a new default font or margin
    // lays the whole document out again, and the find field applies the
    // style on every keystroke.
    const QColor color(SettingUtil::getFontColor());
    if (palette().color(QPalette::Text) != color) {
        QPalette pal = palette();
        pal.setColor(QPalette::Text, color);
        setPalette(pal);
    }

    QFont font;
    font.setFamily(SettingUtil::getFontFamily());
    font.setPixelSize(SettingUtil::getFontSize());
    font.setWeight(SettingUtil::getFontBold() ? QFont::Bold : QFont::Normal);
    font.setItalic(SettingUtil::getFontItalic());
    if (doc->defaultFont() != font)
        doc->setDefaultFont(font);
    // One tab is as wide as the font's pixel size: a 20 px font gives stops 20 px apart.
    if (tabStopDistance() != font.pixelSize())
        setTabStopDistance(font.pixelSize());
    const int margin = SettingUtil::getFontMargin();
    if (doc->documentMargin() != margin)
        doc->setDocumentMargin(margin);
    setLineHeight(SettingUtil::getFontLineHeight());

    doc->blockSignals(false);
    doc->setUndoRedoEnabled(true);
}

int HighlightTextEdit::lineHeightPercent(int index)
{
    // Both ends are checked before the table is read: 6 gives 300, while -1 and 7 fall back to
    // 100.
    if (index < 0 || index >= int(std::size(kLineHeights)))
        return 100;
    return kLineHeights[index];
}

void HighlightTextEdit::setLineHeight(int index)
{
    // Kept even when no block needs a change, because the delayed pass set up in showEvent applies
    // it again to blocks added later.
    m_lineHeight = index;
    const int percent = lineHeightPercent(index);
    // A cursor of our own: the user's caret and selection stay where they
    // are, and the whole pass is one edit (one change signal, one undo step).
    QTextCursor cursor(document());
    bool editing = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A block that never had a line height reports 0, so index 0 still writes 100 to it once;
        // later passes skip it.
        if (block.blockFormat().lineHeight() == percent)
            continue;
        // The edit block is opened at the first block that differs, so a pass with nothing to do
        // doesn't touch the document.
        if (!editing) {
            cursor.beginEditBlock();
            editing = true;
        }
        cursor.setPosition(block.position());
        QTextBlockFormat format;
        format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
        // Merging sets the line height alone and keeps the block's other format properties, such
        // as its alignment. It adds or removes no block, so the walk can go on.
        cursor.mergeBlockFormat(format);
    }
    if (editing)
        cursor.endEditBlock();
}

int HighlightTextEdit::lineHeightIndex() const
{
    return m_lineHeight;
}

void HighlightTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly())
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The Enter key of the number pad carries KeypadModifier, hence the second test. Other
    // combinations, such as Shift+Enter, go to QTextEdit.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::KeypadModifier)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void HighlightTextEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    // The strip is a plain child outside any layout, so it is placed by hand: in an editor 400 px
    // wide it starts at x = 385.
    m_tipWidget->setGeometry(width() - kStripWidth, contents.top(), kStripWidth, contents.height());
    m_tipWidget->show();
    // Tip positions depend on the layout, which a new width changes.
    rehighlight();
}

void HighlightTextEdit::showEvent(QShowEvent *event)
{
    QTextEdit::showEvent(event);
    if (m_isSetup)
        return;
    // Set before connecting, so that hiding and showing the editor again doesn't connect twice,
    // which would run each pass twice.
    m_isSetup = true;
    connect(document(), &QTextDocument::blockCountChanged, this, [this]() {
        // The signal comes while the edit is still under way; waiting lets it finish before the
        // formats change. With the editor as context, a pending timer does nothing once the editor
        // is gone.
        QTimer::singleShot(kLineHeightDelayMs, this, [this]() {
            setLineHeight(m_lineHeight);
            rehighlight();
        });
    });
    connect(m_highlighter, &CustomHighlighter::onHighlightTip, m_tipWidget,
            &HighlightTipWidget::showHeightTip);
    applyStyle();
}
