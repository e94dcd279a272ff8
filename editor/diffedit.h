#pragma once

#include "editor/diffhighlighterfinder.h"
#include "editor/highlighttextedit.h"

// A read-only pane that shows a comparison as one text: every piece joined in
// order, deletions and insertions coloured.
class DiffEdit : public HighlightTextEdit
{
    Q_OBJECT
public:
    explicit DiffEdit(QWidget *parent = nullptr);
    ~DiffEdit() override;

    // A null oldText shows newText plain; an empty one is compared (the whole
    // new text is then one insertion).
    void setDiffText(const QString &oldText, const QString &newText);
    // Shows an already computed comparison.
    void setDiffs(const QList<TextDiff::Diff> &diffs);
    DiffHighlighterFinder *getFinder();

protected:
    void showEvent(QShowEvent *event) override;

private:
    DiffHighlighterFinder m_finder;
};
