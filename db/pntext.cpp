/*
 * Builds an empty text version whose variant fields start out unset.
 */
#include "db/pntext.h"

PnText::PnText(QObject *parent)
    : QObject(parent)
{}
