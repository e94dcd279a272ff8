/*
 * Builds an empty shortcut row whose id starts out unset.
 */
#include "db/quickinput.h"

QuickInput::QuickInput(QObject *parent)
    : QObject(parent)
{}
