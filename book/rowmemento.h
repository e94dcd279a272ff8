#pragma once

#include <QList>
#include <QPair>
#include <QSharedPointer>

class OneChapter;
class OneSubsection;
class PnChapter;
class PnSub;

// The column values of the live chapters and volumes an operation is about to change,
// so that a failed transaction leaves the objects as the file still holds them.
class RowMemento
{
public:
    RowMemento();
    ~RowMemento();

    // Remembers the object's values now; an object kept twice keeps its first values.
    void keep(const QSharedPointer<OneChapter> &chapter);
    void keep(const QList<QSharedPointer<OneChapter>> &chapters);
    void keep(const QSharedPointer<OneSubsection> &volume);
    // Puts every kept object back to the values it had when kept.
    void restore();

private:
    QList<QPair<QSharedPointer<OneChapter>, QSharedPointer<PnChapter>>> m_chapters;
    QList<QPair<QSharedPointer<OneSubsection>, QSharedPointer<PnSub>>> m_volumes;
};
