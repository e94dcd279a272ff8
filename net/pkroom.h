#pragma once

#include <QJsonObject>

// A competition room as the service sends it: one JSON object.
class PkRoom
{
public:
    PkRoom() = default;
    explicit PkRoom(const QJsonObject &object);

    QJsonObject getJsonObject() const { return m_object; }

private:
    QJsonObject m_object;
};
