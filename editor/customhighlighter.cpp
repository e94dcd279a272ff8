#include "editor/customhighlighter.h"

#include "editor/highlightfinder.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimerEvent>
#include <algorithm>

namespace {
constexpr int kTipDelayMs = 100;

void registerTipTypes()
{
    qRegisterMetaType<HighlightTip>();
    qRegisterMetaType<QList<HighlightTip>>();
}
} // namespace

CustomHighlighter::CustomHighlighter(QObject *parent)
    : QSyntaxHighlighter(parent)
{
    registerTipTypes();
}

CustomHighlighter::CustomHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    registerTipTypes();
}

CustomHighlighter::~CustomHighlighter()
{
    if (m_tipTimerId != -1)
        killTimer(m_tipTimerId);
}

void CustomHighlighter::addFinder(HighlightFinder *finder)
{
    if (!finder || m_finders.contains(finder))
        return;
    m_finders.append(finder);
    std::stable_sort(m_finders.begin(), m_finders.end(),
                     [](const HighlightFinder *a, const HighlightFinder *b) {
                         return a->priority() < b->priority();
                     });
    rehighlight();
}

void CustomHighlighter::removeFinder(HighlightFinder *finder)
{
    if (!finder)
        return;
    m_finders.removeAll(finder);
    rehighlight();
}

QList<HighlightFinder *> CustomHighlighter::finders() const
{
    return m_finders;
}

void CustomHighlighter::sendHighlight()
{
    if (document() && m_tipTimerId == -1)
        startTipTimer();
}

void CustomHighlighter::startTipTimer()
{
    m_tipTimerId = startTimer(kTipDelayMs, Qt::CoarseTimer);
}

void CustomHighlighter::highlightBlock(const QString &text)
{
    const QTextBlock block = currentBlock();
    const int number = block.blockNumber();
    const bool lastBlock = !block.next().isValid();

    for (HighlightFinder *finder : std::as_const(m_finders)) {
        HighlightResult &result = finder->find(text, block);
        if (lastBlock) {
            // Entries of paragraphs deleted since they were found would name no
            // block any more; a pass over the last block is the place to drop them.
            const int count = block.blockNumber() + 1;
            for (auto it = result.ranges.begin(); it != result.ranges.end();) {
                if (it.key() >= count)
                    it = result.ranges.erase(it);
                else
                    ++it;
            }
        }
        const auto entry = result.ranges.constFind(number);
        if (entry == result.ranges.constEnd())
            continue;
        for (const HighlightRange &range : entry.value()) {
            if (range.lineBackground.isValid()) {
                QTextBlockFormat lineFormat;
                lineFormat.setBackground(range.lineBackground);
                QTextCursor(block).mergeBlockFormat(lineFormat);
            }
            QTextCharFormat format;
            if (range.foreground.isValid())
                format.setForeground(range.foreground);
            if (range.start == 0 && range.length == block.length()) {
                // A run over the whole block (separator included) colours the
                // whole line; this replaces the block format, line height too.
                QTextBlockFormat wholeFormat;
                if (range.background.isValid())
                    wholeFormat.setBackground(range.background);
                QTextCursor(block).setBlockFormat(wholeFormat);
            } else if (range.background.isValid()) {
                format.setBackground(range.background);
            }
            if (range.strikeOut)
                format.setFontStrikeOut(true);
            setFormat(range.start, range.length, format);
        }
    }

    if (document() && m_tipTimerId == -1)
        startTipTimer();
}

void CustomHighlighter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_tipTimerId) {
        QSyntaxHighlighter::timerEvent(event);
        return;
    }
    killTimer(m_tipTimerId);
    m_tipTimerId = -1;
    emit onHighlightTip(buildTips());
}

QList<HighlightTip> CustomHighlighter::buildTips() const
{
    QList<HighlightTip> tips;
    QTextDocument *doc = document();
    if (!doc || m_finders.isEmpty())
        return tips;

    // QTextEdit lays long text out lazily; positions of lines not laid out
    // yet would be missing, so finish the layout first.
    doc->documentLayout()->documentSize();

    const QTextFrameFormat rootFormat = doc->rootFrame()->frameFormat();
    const QTextBlock last = doc->lastBlock();
    const QTextLayout *lastLayout = last.layout();
    qreal height = lastLayout->position().y();
    if (lastLayout->lineCount() > 0) {
        const QTextLine line = lastLayout->lineAt(lastLayout->lineCount() - 1);
        height += line.y() + line.height();
    }
    height += rootFormat.topMargin() + rootFormat.bottomMargin();
    const int total = int(height);
    const int top = int(rootFormat.topMargin());

    for (HighlightFinder *finder : m_finders) {
        const HighlightResult &result = finder->result();
        for (auto it = result.ranges.constBegin(); it != result.ranges.constEnd(); ++it) {
            const QTextBlock block = doc->findBlockByNumber(it.key());
            if (!block.isValid())
                continue;
            const QTextLayout *layout = block.layout();
            const qreal layoutY = layout->position().y();
            for (const HighlightRange &range : it.value()) {
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    if (range.start >= line.textStart() &&
                        range.start < line.textStart() + line.textLength()) {
                        tips.append({finder->name(),
                                     top + int(line.y() + layoutY + line.height() / 2), total,
                                     finder->color()});
                        break;
                    }
                }
            }
        }
    }
    return tips;
}
