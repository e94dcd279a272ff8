/*
 * Builds one parentless channel whose event id never changes afterwards.
 */
#include "core/busobject.h"

BusObject::BusObject(int event)
    : QObject(nullptr)
    , m_event(event)
{}
