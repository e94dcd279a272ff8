#pragma once

#include "editor/highlightresult.h"

#include <QColor>
#include <QString>

QT_BEGIN_NAMESPACE
class QTextBlock;
QT_END_NAMESPACE

// Source of one kind of coloured run (find matches, sensitive words,
// differences). Finders are owned by the editor that made them; a highlighter
// only points to them, so an owner removes its finders from the highlighter
// before deleting them.
class HighlightFinder
{
public:
    HighlightFinder(const QString &name, const QColor &color, int priority);
    virtual ~HighlightFinder();

    QString name() const;
    // Colour of this finder's indicator bars.
    QColor color() const;
    void setColor(const QColor &color);
    // Finders are applied in ascending priority; a later one's look wins.
    int priority() const;

    virtual HighlightResult &result() = 0;
    // Recomputes the runs of one block: its entry is replaced by the runs
    // found in blockText, or removed when there are none.
    virtual HighlightResult &find(const QString &blockText, const QTextBlock &block) = 0;

protected:
    // What find does with its runs: the block's entry becomes them, or is
    // removed when there are none.
    static void storeBlock(HighlightResult &result, int blockNumber,
                           const QList<HighlightRange> &ranges);

private:
    QString m_name;
    QColor m_color;
    int m_priority = 0;
};
