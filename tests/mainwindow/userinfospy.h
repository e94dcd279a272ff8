#pragma once

#include "core/busevent.h"
#include "core/eventbus.h"

#include <QObject>

// Counts the announcements that the signed-in user's record changed.
class UserInfoSpy : public QObject
{
    Q_OBJECT
public:
    UserInfoSpy() { EventBus::subscribe(this, {BusEvent::userInfoChanged}); }
    ~UserInfoSpy() override { EventBus::unsubscribe(this); }
    int posts = 0;
public slots:
    void onEventBus(int, void *) { ++posts; }
};
