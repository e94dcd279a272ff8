/*
 * Copies row values before a change and writes them back on request. Keep each object before
 * changing it, and call restore() when the transaction failed; it works on the objects in memory.
 */
#include "book/rowmemento.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/rowcolumns.h"

RowMemento::RowMemento() = default;
RowMemento::~RowMemento() = default;

void RowMemento::keep(const QSharedPointer<OneChapter> &chapter)
{
    if (!chapter)
        return;
    // A second copy could hold changed values and, restored after the first, would overwrite the
    // original ones.
    for (const auto &kept : std::as_const(m_chapters)) {
        if (kept.first == chapter)
            return;
    }
    QSharedPointer<PnChapter> values(new PnChapter());
    chapter->snapshot(*values);
    m_chapters.append({chapter, values});
}

void RowMemento::keep(const QList<QSharedPointer<OneChapter>> &chapters)
{
    for (const auto &chapter : chapters)
        keep(chapter);
}

void RowMemento::keep(const QSharedPointer<OneSubsection> &volume)
{
    if (!volume)
        return;
    for (const auto &kept : std::as_const(m_volumes)) {
        if (kept.first == volume)
            return;
    }
    QSharedPointer<PnSub> values(new PnSub());
    // Only the columns of PnSub are copied; the volume's chapter list is not part of the memento.
    copyRowColumns(PnSub::staticMetaObject, *volume, *values);
    m_volumes.append({volume, values});
}

void RowMemento::restore()
{
    for (const auto &kept : std::as_const(m_chapters))
        kept.first->assignRow(*kept.second);
    for (const auto &kept : std::as_const(m_volumes))
        copyRowColumns(PnSub::staticMetaObject, *kept.second, *kept.first);
}
