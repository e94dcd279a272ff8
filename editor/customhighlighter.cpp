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
// Characters of blocks whose formats change, applied per slice besides the
// blocks on screen. Relaying out a block costs about its length; this keeps
// a slice to a few milliseconds.
constexpr int kSliceChars = 1000;

// The runs last applied to a block, so that a pass can leave alone blocks
// whose runs did not change (applying formats relays the block out).
class AppliedRuns : public QTextBlockUserData
{
public:
    explicit AppliedRuns(const QList<HighlightRange> &runs)
        : runs(runs)
    {}
    QList<HighlightRange> runs;
};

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
    takeFirstPass();
}

CustomHighlighter::CustomHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    registerTipTypes();
    takeFirstPass();
}

void CustomHighlighter::takeFirstPass()
{
    // On a document with text the base class queues a pass that would apply
    // every block at once, with whatever finders are added by then. Without
    // finders it costs next to nothing now, and finders added later start
    // passes of their own.
    if (document() && !document()->isEmpty())
        QSyntaxHighlighter::rehighlight();
}

CustomHighlighter::~CustomHighlighter()
{
    if (m_tipTimerId != -1)
        killTimer(m_tipTimerId);
    if (m_sliceTimerId != -1)
        killTimer(m_sliceTimerId);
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

bool CustomHighlighter::hasPendingBlocks() const
{
    return !m_pending.empty();
}

void CustomHighlighter::rehighlight()
{
    if (m_applying) {
        // Asked from inside a block being applied (a relayout that resizes
        // the view): the running slice starts over when the block is done.
        m_restart = true;
        return;
    }
    if (!document())
        return;
    findAll();
    if (m_tipTimerId == -1)
        startTipTimer();
    applySlice();
}

void CustomHighlighter::findAll()
{
    QTextDocument *doc = document();
    m_pending.clear();
    m_restart = false;
    m_nextBlock = 0;
    m_passBlockCount = doc->blockCount();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (HighlightFinder *finder : std::as_const(m_finders))
            finder->find(text, block);
    }
    // Entries of paragraphs deleted since they were found name no block.
    for (HighlightFinder *finder : std::as_const(m_finders)) {
        auto &ranges = finder->result().ranges;
        for (auto it = ranges.begin(); it != ranges.end();) {
            if (it.key() >= m_passBlockCount)
                it = ranges.erase(it);
            else
                ++it;
        }
    }
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (!applied(block))
            m_pending.insert(m_pending.end(), block.blockNumber());
    }
}

QList<HighlightRange> CustomHighlighter::runsOf(int blockNumber) const
{
    QList<HighlightRange> runs;
    for (HighlightFinder *finder : m_finders) {
        const HighlightResult &result = finder->result();
        const auto entry = result.ranges.constFind(blockNumber);
        if (entry != result.ranges.constEnd())
            runs += entry.value();
    }
    return runs;
}

bool CustomHighlighter::applied(const QTextBlock &block) const
{
    const QList<HighlightRange> runs = runsOf(block.blockNumber());
    const bool hasFormats = !block.layout()->formats().isEmpty();
    const auto *last = static_cast<const AppliedRuns *>(block.userData());
    if (!last)
        return runs.isEmpty() && !hasFormats;
    if (last->runs != runs || runs.isEmpty() == hasFormats)
        return false;
    // Runs that touch the block format are applied on every pass, as they
    // always were: a whole-block run replaces the block format.
    for (const HighlightRange &run : runs) {
        if (run.lineBackground.isValid() || (run.start == 0 && run.length == block.length()))
            return false;
    }
    return true;
}

void CustomHighlighter::applySlice()
{
    QTextDocument *doc = document();
    if (!doc)
        m_pending.clear();
    else if (m_restart || doc->blockCount() != m_passBlockCount)
        findAll();
    const auto passChanged = [&]() {
        return !document() || m_restart || doc->blockCount() != m_passBlockCount;
    };

    if (!m_pending.empty()) {
        // The blocks on screen first, whatever they cost; then onwards from
        // there, wrapping to the top. A pass that changed underway (an edit
        // added blocks) is found again and goes on in the next slice.
        if (QTextEdit *edit = view()) {
            const QRect area = edit->viewport()->rect();
            const int top = edit->cursorForPosition(area.topLeft()).blockNumber();
            const int bottom = edit->cursorForPosition(area.bottomRight()).blockNumber();
            for (auto it = m_pending.lower_bound(top); it != m_pending.end() && *it <= bottom;) {
                const int number = *it;
                it = m_pending.erase(it);
                applyBlock(number);
                if (passChanged())
                    break;
            }
            m_nextBlock = bottom + 1;
        }
        int spent = 0;
        while (!m_pending.empty() && spent < kSliceChars && !passChanged()) {
            auto it = m_pending.lower_bound(m_nextBlock);
            if (it == m_pending.end())
                it = m_pending.begin();
            const int number = *it;
            m_pending.erase(it);
            m_nextBlock = number + 1;
            spent += applyBlock(number);
        }
        if (document() && passChanged())
            findAll();
    }

    if (m_pending.empty()) {
        if (m_sliceTimerId != -1) {
            killTimer(m_sliceTimerId);
            m_sliceTimerId = -1;
        }
        // Tips that fell due while blocks were waiting go out now, in an
        // event of their own.
        if (m_tipsDue && m_tipTimerId == -1) {
            m_tipsDue = false;
            m_tipTimerId = startTimer(0);
        }
    } else if (m_sliceTimerId == -1) {
        m_sliceTimerId = startTimer(0);
    }
}

int CustomHighlighter::applyBlock(int blockNumber)
{
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    // Blocks edited since the pass began were highlighted by the edit.
    if (!block.isValid() || applied(block))
        return 1;
    // The results of findAll are current for this block: an edit since then
    // re-highlighted it, and a new block count starts the pass over.
    m_fromResults = true;
    m_applying = true;
    rehighlightBlock(block);
    m_applying = false;
    m_fromResults = false;
    return 16 + block.length();
}

QTextEdit *CustomHighlighter::view() const
{
    QTextDocument *doc = document();
    // A QTextEdit's own document hangs below the edit (via its control).
    QObject *owner = doc ? doc->parent() : nullptr;
    while (owner && !qobject_cast<QTextEdit *>(owner))
        owner = owner->parent();
    auto *edit = qobject_cast<QTextEdit *>(owner);
    if (!edit)
        edit = qobject_cast<QTextEdit *>(parent());
    if (!edit || edit->document() != doc || !edit->isVisible())
        return nullptr;
    return edit;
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

    QList<HighlightRange> runs;
    for (HighlightFinder *finder : std::as_const(m_finders)) {
        HighlightResult &result = m_fromResults ? finder->result() : finder->find(text, block);
        if (lastBlock && !m_fromResults) {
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
        runs += entry.value();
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
    setCurrentBlockUserData(new AppliedRuns(runs));

    // A pass started the tip timer itself when it asked the finders.
    if (!m_fromResults && document() && m_tipTimerId == -1)
        startTipTimer();
}

void CustomHighlighter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_sliceTimerId) {
        applySlice();
        return;
    }
    if (event->timerId() != m_tipTimerId) {
        QSyntaxHighlighter::timerEvent(event);
        return;
    }
    killTimer(m_tipTimerId);
    m_tipTimerId = -1;
    // Blocks still waiting may lack their lines; the tips follow the pass.
    if (!m_pending.empty()) {
        m_tipsDue = true;
        return;
    }
    m_tipsDue = false;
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
