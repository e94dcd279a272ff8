#pragma once

#include "editor/highlightrange.h"
#include "editor/highlighttip.h"

#include <QList>
#include <QSyntaxHighlighter>
#include <set>

QT_BEGIN_NAMESPACE
class QTextEdit;
QT_END_NAMESPACE
class HighlightFinder;

// Asks its finders, block by block, for coloured runs and applies them as
// character and block formats; 100 ms after a highlight pass it reports where
// all runs lie as one list of tips. GUI thread only.
//
// A whole-document pass asks every finder about every block at once (the
// search is cheap), so results, tips and match lists are complete right
// away. Applying the formats is what costs: every block whose formats change
// is laid out again. So a pass applies the blocks on screen at once, then the
// rest in slices from a zero timer, and leaves alone blocks whose runs are
// already applied.
class CustomHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    // Installs itself on the parent's document when the parent is a QTextEdit.
    explicit CustomHighlighter(QObject *parent);
    explicit CustomHighlighter(QTextDocument *document);
    ~CustomHighlighter() override;

    // Ignores null and finders already present; keeps the list sorted by
    // ascending priority and re-highlights the whole document.
    void addFinder(HighlightFinder *finder);
    // Ignores null; removes the finder and re-highlights the whole document.
    void removeFinder(HighlightFinder *finder);
    QList<HighlightFinder *> finders() const;

    // The tips of all finders now. The document is laid out first, so lines
    // that Qt would lay out only later are counted too.
    QList<HighlightTip> buildTips() const;

    // True while blocks of the last pass still wait for their formats.
    bool hasPendingBlocks() const;

public slots:
    // Re-highlights the whole document: every finder is asked about every
    // block now; formats are applied on screen now and elsewhere in slices.
    void rehighlight();
    // Starts the tip timer (unless it runs) without a highlight pass.
    void sendHighlight();

signals:
    void onHighlightTip(const QList<HighlightTip> &tips);

protected:
    void highlightBlock(const QString &text) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void takeFirstPass();
    void startTipTimer();
    // Asks every finder about every block and notes the blocks whose
    // applied runs differ from the results.
    void findAll();
    // The runs of a block in the order they are applied.
    QList<HighlightRange> runsOf(int blockNumber) const;
    bool applied(const QTextBlock &block) const;
    // Applies pending blocks: those on screen, then others up to the budget.
    void applySlice();
    int applyBlock(int blockNumber);
    QTextEdit *view() const;

    QList<HighlightFinder *> m_finders;
    int m_tipTimerId = -1;
    int m_sliceTimerId = -1;
    // Block numbers still to be applied; valid while the block count is
    // the one of the pass (a new count starts the pass over).
    std::set<int> m_pending;
    int m_passBlockCount = 0;
    int m_nextBlock = 0;
    bool m_fromResults = false;
    bool m_applying = false;
    bool m_restart = false;
    bool m_tipsDue = false;
};
