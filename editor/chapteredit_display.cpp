// Display, settings and commands of the chapter editor: settings, painting,
// the count button and its menu, the context menu and the find bar's slots.
#include "editor/chapteredit.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/wordcounter.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/utils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QWidgetAction>

namespace {
// Maps the stored index to a percentage: 2 gives 150. An index outside 0 to 6 falls back to 100,
// so a bad setting cannot read past the table.
int lineHeightPercent(int index)
{
    static const int table[] = {100, 125, 150, 175, 200, 250, 300};
    return index >= 0 && index < int(std::size(table)) ? table[index] : 100;
}

// A font set in points has a pixelSize of -1; QFontInfo then supplies the resolved size.
int fontPixels(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}
} // namespace

void ChapterEdit::setUpDisplay()
{
    m_findAction = new QAction(QStringLiteral("查找替换"), this);
    m_findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Several editors are visible at once: the shortcut belongs to the focused one.
    m_findAction->setShortcutContext(Qt::WidgetShortcut);
    // A shortcut works only when its action has been added to a widget. The history action has no
    // shortcut and is reached from the context menu.
    addAction(m_findAction);
    connect(m_findAction, &QAction::triggered, this, [this] {
        // The shortcut fires in a read-only chapter too, so the gate is checked here as well as
        // when the context menu is built.
        if (takesText())
            Q_EMIT onFindAndReplaceAction();
    });
    m_historyAction = new QAction(QStringLiteral("章节历史"), this);
    connect(m_historyAction, &QAction::triggered, this, &ChapterEdit::showHistory);
    updateCountButton();
}

// Applies the settings to the whole document. Disabling undo also empties the undo stack, so edits
// made before this call can no longer be undone afterwards.
void ChapterEdit::applySettings()
{
    QTextDocument *doc = document();
    // Nothing here is an edit: no undo step and nothing for the change handler.
    doc->setUndoRedoEnabled(false);
    {
        // The format changes below would otherwise emit contentsChange and look like edits.
        const QSignalBlocker blocker(doc);
        // Must come first: the colours below depend on the m_focusMode value it reads.
        applyTypesetSettings();

        m_textColor = QColor(SettingUtil::getFontColor());
        QColor sheetColor = m_textColor;
        // Focus mode dims the text that QTextEdit draws to alpha 100 of 255, about 39 %.
        // m_textColor keeps its full strength, and paintFocusParagraph uses it for the caret's
        // paragraph. The style sheet needs the ARGB form then, because the RGB form drops the
        // alpha.
        if (m_focusMode)
            sheetColor.setAlpha(100);
        setStyleSheet(QStringLiteral("ChapterEdit{color:%1;}")
                          .arg(sheetColor.name(m_focusMode ? QColor::HexArgb : QColor::HexRgb)));

        const int size = SettingUtil::getFontSize();
        QFont font(SettingUtil::getFontFamily());
        font.setPixelSize(size);
        font.setWeight(SettingUtil::getFontBold() ? QFont::Bold : QFont::Normal);
        font.setItalic(SettingUtil::getFontItalic());
        doc->setDefaultFont(font);
        setTabStopDistance(size);
        doc->setDocumentMargin(SettingUtil::getFontMargin());

        m_lineHeightIndex = SettingUtil::getFontLineHeight();
        setLineHeight(m_lineHeightIndex);

        applySensitiveSetting();

        // Must follow setDocumentMargin, which sets all four margins of the root frame and would
        // overwrite this one. Starting from the current format keeps the other three.
        QTextFrameFormat frame = doc->rootFrame()->frameFormat();
        frame.setBottomMargin(SettingUtil::getFontBottomMargin());
        doc->rootFrame()->setFrameFormat(frame);
        updateGeometry();
        setTextCursor(textCursor());
    }
    doc->setUndoRedoEnabled(true);
    updateCountButton();
}

// Caches the settings that Enter, typesetting, paired marks and painting read, so none of them
// looks a setting up per key or paint. The dimmed style-sheet colour of focus mode is set by
// applySettings, not here.
void ChapterEdit::applyTypesetSettings()
{
    m_firstIndent = SettingUtil::getFirstIndent();
    m_typesetMoreLine = SettingUtil::getTypesetMoreLine();
    m_textLine = SettingUtil::getTextLine();
    m_autoDialogComplete = SettingUtil::getAutoDialogComplete();
    m_focusMode = SettingUtil::getFocusMode();
    viewport()->update();
}

void ChapterEdit::recountWords()
{
    // Without the chapter's text, the document would give a count that has nothing to do with the
    // chapter and replace the stored one.
    if (!m_chapter || holdsNoText())
        return;
    m_chapter->setCount(countInBookMode(toPlainText()));
    updateCountButton();
    viewport()->update();
}

qint64 ChapterEdit::countInBookMode(const QString &text) const
{
    return WordCounter::count(text, m_chapter ? m_chapter->getWordCountType() : 0);
}

// Touches only blocks whose height differs. The edit block is opened at the first such block, so a
// call that changes nothing opens none; when undo is enabled, all the changes form one step.
void ChapterEdit::setLineHeight(int index)
{
    const qreal percent = lineHeightPercent(index);
    QTextCursor cursor(document());
    bool open = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight &&
            qFuzzyCompare(format.lineHeight(), percent))
            continue;
        if (!open) {
            cursor.beginEditBlock();
            open = true;
        }
        // Holds the line height alone, so merging it leaves a block's other formatting as it was.
        QTextBlockFormat height;
        height.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(height);
    }
    if (open)
        cursor.endEditBlock();
}

// Runs on every paint, so it changes the button only when the text or place differs; setting them
// each time could cause further repaints.
void ChapterEdit::updateCountButton()
{
    const QString text =
        QString::number(m_chapter ? m_chapter->count().toLongLong() : 0) + QStringLiteral(" 字");
    if (m_countButton.text() != text) {
        m_countButton.setText(text);
        m_countButton.adjustSize();
    }
    // Taken after adjustSize, because the place depends on the width: with a right edge at 799 and
    // a button 60 wide, x is 724.
    const QPoint at(contentsRect().right() - m_countButton.width() - 15, 15);
    if (m_countButton.pos() != at)
        m_countButton.move(at);
}

void ChapterEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    placeTipWidget();
    updateCountButton();
}

void ChapterEdit::focusInEvent(QFocusEvent *event)
{
    EventBus::post(BusEvent::chapterEditFocused, this);
    QTextEdit::focusInEvent(event);
}

// Outside focus mode both kinds of line get the palette's text colour; in focus mode the caret's
// paragraph keeps the full one.
QColor ChapterEdit::lineColor(bool caretBlock) const
{
    return caretBlock && m_focusMode ? m_textColor : palette().color(QPalette::Text);
}

void ChapterEdit::paintTextLines(QPainter &painter)
{
    const int scroll = verticalScrollBar()->value();
    const qreal margin = document()->documentMargin();
    const int bottom = viewport()->height();
    const QTextBlock caretBlock = textCursor().block();
    // Only the blocks that meet the viewport: a long chapter repaints on every key.
    QList<QRect> lines;
    QList<QRect> caretLines;
    // Starts at the block under the viewport's top left corner instead of the document's first
    // block.
    for (QTextBlock block = cursorForPosition(QPoint(0, 0)).block(); block.isValid();
         block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        // Layout positions are in document coordinates, so the scroll value is subtracted to get
        // viewport ones. Blocks run from top to bottom, so the first one starting below the
        // viewport ends the walk.
        const QPointF position = layout->position();
        if (position.y() - scroll > bottom)
            break;
        QList<QRect> &into = block == caretBlock ? caretLines : lines;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The rule lies at the line's lower edge: a block at 400, a line at 30 in it, 30 high,
            // scrolled by 300, gives y 160.
            const int y = qRound(line.y() + position.y() + line.height() - scroll);
            const int left = qRound(line.x() + margin);
            into.append(QRect(left, y, qRound(line.x() + line.width() + margin) - left + 1, 1));
        }
    }
    // One-pixel rectangles in a colour holding the 30 % opacity: the same picture
    // as aliased lines at that opacity, without the rasteriser's thread hand-off
    // for every paint.
    auto faded = [](QColor color) {
        // Multiplies the alpha the colour already has, so a dimmed colour of alpha 0.39 ends near
        // 0.12 instead of jumping up to 0.3.
        color.setAlphaF(color.alphaF() * 0.3f);
        return color;
    };
    const QColor plain = faded(lineColor(false));
    for (const QRect &line : std::as_const(lines))
        painter.fillRect(line, plain);
    const QColor caret = faded(lineColor(true));
    for (const QRect &line : std::as_const(caretLines))
        painter.fillRect(line, caret);
}

// Draws the caret's paragraph at full strength before QTextEdit paints the dimmed text over it.
void ChapterEdit::paintFocusParagraph(QPainter &painter)
{
    const QTextBlock block = textCursor().block();
    const QTextLayout *layout = block.layout();
    if (!layout || !block.isVisible())
        return;
    painter.save();
    painter.setPen(m_textColor);
    // The layout adds its own position when it draws, so the offset holds only the scrolling.
    layout->draw(&painter, QPointF(0, -verticalScrollBar()->value()));
    painter.restore();
}

void ChapterEdit::paintSelectionBadge(QPainter &painter)
{
    const QTextCursor cursor = textCursor();
    // Counting a long selection on every paint would be slow, so the count is kept until the range
    // or m_generation changes.
    if (cursor.selectionStart() != m_badgeStart || cursor.selectionEnd() != m_badgeEnd ||
        m_badgeGeneration != m_generation) {
        m_badgeStart = cursor.selectionStart();
        m_badgeEnd = cursor.selectionEnd();
        m_badgeGeneration = m_generation;
        m_badgeCount =
            countInBookMode(cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
    }
    const QString label =
        QStringLiteral("选中 ") + QString::number(m_badgeCount) + QStringLiteral(" 字");
    const int pixels = fontPixels(document()->defaultFont());
    const QRect contents = viewport()->contentsRect();
    const QColor background =
        parentWidget() ? parentWidget()->palette().color(QPalette::Text) : QColor();
    // The 14 extra pixels leave 7 on each side of the label, which is why the text below starts at
    // x 17. For a 20-pixel font and a bottom at 599, the badge starts at 559 and is 30 high.
    const QRect badge(contents.left() + 10, contents.bottom() - pixels - 20,
                      painter.fontMetrics().horizontalAdvance(label) + 14, pixels + 10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.setOpacity(0.7);
    painter.drawRect(badge);
    // Only the background is translucent; the label is drawn opaque, in a colour chosen to
    // contrast with it.
    painter.setOpacity(1);
    painter.setPen(Utils::contrastColor(background).darker(105));
    painter.drawText(QRect(17, 0, contents.right(), contents.bottom() - 14),
                     Qt::AlignLeft | Qt::AlignBottom, label);
    painter.restore();
}

void ChapterEdit::paintEvent(QPaintEvent *event)
{
    {
        // Scoped so that it ends before QTextEdit opens its own painter on the viewport; a device
        // takes only one active painter at a time.
        QPainter painter(viewport());
        if (m_textLine)
            paintTextLines(painter);
        if (m_focusMode)
            paintFocusParagraph(painter);
    }
    // Lines and focus paragraph lie beneath the text, while the selection badge is painted after
    // it and so lies on top.
    QTextEdit::paintEvent(event);
    // The stored count changes with every save pass and reload.
    updateCountButton();
    if (textCursor().hasSelection()) {
        QPainter painter(viewport());
        paintSelectionBadge(painter);
    }
}

void ChapterEdit::showWordCountMenu()
{
    QMenu menu(this);
    menu.setFixedWidth(200);
    auto *title = new QLabel(QStringLiteral("字数统计方式"), &menu);
    title->setMargin(5);
    title->setEnabled(false);
    auto *titleAction = new QWidgetAction(&menu);
    titleAction->setDefaultWidget(title);
    menu.addAction(titleAction);

    // The position in this list is the mode number given to WordCounter and stored in the chapter,
    // so the order must not change.
    static const char *const names[] = {"字词数", "中文和标点", "仅汉字", "字符数 (不计空格)",
                                        "字符数 (计算空格)"};
    int current = m_chapter ? m_chapter->getWordCountType() : 0;
    // An unknown stored mode shows as the first, so one entry is always ticked.
    if (current < 0 || current > 4)
        current = 0;
    const QString text = toPlainText();
    QList<QAction *> modes;
    for (int mode = 0; mode < 5; ++mode) {
        QAction *action = menu.addAction(QString::fromUtf8(names[mode]));
        action->setCheckable(true);
        action->setChecked(mode == current);
        modes.append(action);
    }
    // actionGeometry needs a polished menu at its final size, so the numbers are placed in a
    // second loop once all entries exist.
    menu.ensurePolished();
    menu.adjustSize();
    for (int mode = 0; mode < 5; ++mode) {
        auto *number = new QLabel(QString::number(WordCounter::count(text, mode)), &menu);
        number->setObjectName(QStringLiteral("wordCountMode%1").arg(mode));
        number->setMargin(5);
        number->setEnabled(false);
        // Lets clicks on the number reach the menu entry beneath it.
        number->setAttribute(Qt::WA_TransparentForMouseEvents);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QRect geometry = menu.actionGeometry(modes.at(mode));
        number->setGeometry(geometry.left(), geometry.top(), geometry.width() - 5,
                            geometry.height());
    }
    // The menu is 200 wide, so this lines up its right edge with the button's: a button 60 wide
    // gives x -140.
    QAction *chosen = menu.exec(m_countButton.mapToGlobal(QPoint(m_countButton.width() - 200, 20)));
    // Closing the menu without a choice returns null, which is not in the list and gives -1.
    const int mode = int(modes.indexOf(chosen));
    if (mode < 0 || !m_chapter)
        return;
    m_chapter->setWordCountType(mode);
    // Posted after the new mode is stored, so that a handler calling recountWords counts with it;
    // nothing is recounted here.
    EventBus::post(BusEvent::wordCountTypeChanged);
}

void ChapterEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    if (takesText())
        menu->addAction(m_findAction);
    menu->addAction(m_historyAction);
    menu->exec(event->globalPos());
    // The caller owns the standard menu. The two added actions belong to the editor and survive
    // its deletion.
    delete menu;
}

// Null until setUpDisplay has run; the same holds for historyAction.
QAction *ChapterEdit::findAction() const
{
    return m_findAction;
}

QAction *ChapterEdit::historyAction() const
{
    return m_historyAction;
}

// The button is a member held by value, so the pointer is valid only as long as the editor and
// must not be deleted.
QPushButton *ChapterEdit::countButton()
{
    return &m_countButton;
}
