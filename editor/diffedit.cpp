#include "editor/diffedit.h"

#include "editor/highlightkind.h"

#include <QTextDocument>

DiffEdit::DiffEdit(QWidget *parent)
    : HighlightTextEdit(parent)
    , m_finder(HighlightKind::diff(), QColor(0, 0, 255, 50), 0)
{
    setReadOnly(true);
    setAcceptRichText(false);
    addFinders({&m_finder});
    // The pane is never edited; without this every re-highlight that changes
    // block formats would pile up undo steps.
    document()->setUndoRedoEnabled(false);
}

DiffEdit::~DiffEdit()
{
    // The finder goes before the base class; leave the highlighter without it.
    clear();
    removeFinders({&m_finder});
}

void DiffEdit::setDiffText(const QString &oldText, const QString &newText)
{
    if (oldText.isNull()) {
        m_finder.setDiffs({});
        setPlainText(newText);
        rehighlight();
        return;
    }
    setDiffs(TextDiff::diffMain(oldText, newText, true));
}

void DiffEdit::setDiffs(const QList<TextDiff::Diff> &diffs)
{
    // No stale runs while the text is replaced.
    m_finder.setDiffs({});
    QString shown = QStringLiteral("");
    for (const TextDiff::Diff &diff : diffs)
        shown += diff.text;
    setPlainText(shown);
    m_finder.setDiffs(diffs);
    rehighlight();
}

void DiffEdit::showEvent(QShowEvent *event)
{
    HighlightTextEdit::showEvent(event);
    // The first show applies the editor style, which turns undo back on.
    document()->setUndoRedoEnabled(false);
}

DiffHighlighterFinder *DiffEdit::getFinder()
{
    return &m_finder;
}
