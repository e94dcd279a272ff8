#include "net/pkroom.h"

PkRoom::PkRoom(const QJsonObject &object)
    : m_object(object)
{}
