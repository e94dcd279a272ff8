/*
 * Starts a setting with a null name and an invalid value, which counts as unset.
 */
#include "db/pnbookmsg.h"

PnBookMsg::PnBookMsg(QObject *parent)
    : QObject(parent)
{}
