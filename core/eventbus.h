#pragma once

#include <QHash>
#include <QList>
#include <QReadWriteLock>

class BusObject;
class QObject;

// Process-wide publish and subscribe by event id (see BusEvent). A receiver
// declares a slot "onEventBus(int event, void *msg)"; it is called directly
// when the post comes from its own thread and queued otherwise.
class EventBus
{
public:
    // The one bus of the process; never destroyed.
    static EventBus *instance();

    // Connects the receiver's onEventBus slot to the channel of each id,
    // making the channel on first use. Subscribing twice means two calls.
    static void subscribe(QObject *receiver, const QList<int> &events);
    // Disconnects the receiver from the listed ids, or from every id when
    // the list is empty. Receivers call it in their destructors.
    static void unsubscribe(QObject *receiver, const QList<int> &events = {});
    // Calls onEventBus(event, msg) of every subscriber of the id; nothing
    // happens when nobody ever subscribed to it. msg stays the poster's.
    static void post(int event, void *msg = nullptr);

    // The channel of an id, or null when nobody ever subscribed to it.
    static BusObject *channel(int event);

private:
    EventBus() = default;
    QHash<int, BusObject *> m_channels;
    QReadWriteLock m_lock;
};
