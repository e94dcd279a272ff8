#pragma once

#include <QObject>

// The channel of one event id on the event bus. Owned by the bus for the
// life of the process.
class BusObject : public QObject
{
    Q_OBJECT
public:
    explicit BusObject(int event);

    int getEvent() const { return m_event; }

Q_SIGNALS:
    void onEventBus(int event, void *msg);

private:
    const int m_event;
};
