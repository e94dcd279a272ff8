/*
 * Builds an empty word row, with both ids at 0.
 */
#include "db/words.h"

Words::Words(QObject *parent)
    : QObject(parent)
{}
