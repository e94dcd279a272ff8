#include "core/eventbus.h"

#include "core/busobject.h"

#include <QDebug>

EventBus *EventBus::instance()
{
    // Made before main (see below) and deliberately never destroyed, so
    // that receivers unsubscribing during shutdown still find it.
    static EventBus *const bus = new EventBus;
    return bus;
}

namespace {
// The bus exists before main runs, like the program's other globals.
EventBus *const g_busAtStart = EventBus::instance();
} // namespace

void EventBus::subscribe(QObject *receiver, const QList<int> &events)
{
    if (!receiver)
        return;
    EventBus *bus = instance();
    for (int event : events) {
        BusObject *channel = nullptr;
        {
            QWriteLocker locker(&bus->m_lock);
            channel = bus->m_channels.value(event);
            if (!channel) {
                channel = new BusObject(event);
                bus->m_channels.insert(event, channel);
            }
        }
        if (!QObject::connect(channel, SIGNAL(onEventBus(int, void *)), receiver,
                              SLOT(onEventBus(int, void *)), Qt::AutoConnection))
            qWarning() << "EventBus::subscribe: no slot onEventBus(int,void*) in" << receiver;
    }
}

void EventBus::unsubscribe(QObject *receiver, const QList<int> &events)
{
    if (!receiver)
        return;
    EventBus *bus = instance();
    QList<BusObject *> channels;
    {
        QReadLocker locker(&bus->m_lock);
        if (events.isEmpty()) {
            channels = bus->m_channels.values();
        } else {
            for (int event : events) {
                if (BusObject *channel = bus->m_channels.value(event))
                    channels << channel;
            }
        }
    }
    for (BusObject *channel : std::as_const(channels))
        QObject::disconnect(channel, nullptr, receiver, nullptr);
}

void EventBus::post(int event, void *msg)
{
    // Channels are never removed, so the pointer stays valid outside the lock.
    if (BusObject *ch = channel(event))
        Q_EMIT ch->onEventBus(event, msg);
}

BusObject *EventBus::channel(int event)
{
    EventBus *bus = instance();
    QReadLocker locker(&bus->m_lock);
    return bus->m_channels.value(event);
}
