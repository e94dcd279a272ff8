/*
 * Starts a group as id 0 with an empty name and both flags off, until the setters fill it.
 */
#include "db/groups.h"

Groups::Groups(QObject *parent)
    : QObject(parent)
{}
