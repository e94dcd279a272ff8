/*
 * Builds an empty count row whose variant fields start out unset.
 */
#include "db/pnrecord.h"

PnRecord::PnRecord(QObject *parent)
    : QObject(parent)
{}
