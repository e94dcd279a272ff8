/*
 * Turns bus events into list entries a test can compare; two kinds carry a number in the pointer
 * itself, the third points to a PkRoom.
 */
#include "net/pkroom.h"
#include "tests/social/socialfixture.h"

void BusRecorder::onEventBus(int event, void *payload)
{
    switch (event) {
    case BusEvent::unreadCountChanged:
        // A null payload is the number 0 here and is still recorded.
        unread << qint64(reinterpret_cast<qintptr>(payload));
        break;
    case BusEvent::chatMessageArrived:
        arrived << qint64(reinterpret_cast<qintptr>(payload));
        break;
    case BusEvent::joinPkRoom:
        if (payload)
            joins << static_cast<PkRoom *>(payload)->getJson();
        break;
    default:
        break;
    }
}
