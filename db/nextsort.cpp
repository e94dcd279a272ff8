/*
 * Supplies defaults of 0; PnChapter keeps this sortType, so its rows share one ordering group.
 */
#include "db/nextsort.h"

NextSort::NextSort(QObject *parent)
    : QObject(parent)
{}

qint64 NextSort::sortId() const
{
    return 0;
}

qint64 NextSort::sortNext() const
{
    return 0;
}

int NextSort::sortType() const
{
    return 0;
}
