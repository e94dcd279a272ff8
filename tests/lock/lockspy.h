/*
 * Gives the lock tests a listener for lock changes and direct access to one user's stored lock.
 * LockSpy subscribes when built and unsubscribes when destroyed, so it sees only what is posted
 * during its lifetime and must exist before the action under test. The helpers in LockTest build
 * the same keys in the EditPage group, such as "5-isLocked", so a test can plant or inspect a lock
 * without going through LockUtil.
 */
#pragma once

// Records the writing-lock announcements of the event bus and logs users in
// for the lock tests.

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "lock/lockutil.h"
#include "net/cloudutil.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

class LockSpy : public QObject
{
    Q_OBJECT
public:
    LockSpy() { EventBus::subscribe(this, {BusEvent::writingLockChanged}); }
    ~LockSpy() override { EventBus::unsubscribe(this); }

    // One entry per post: true for "locked", false for "unlocked".
    QList<bool> posts;

    int count(bool locked) const { return int(posts.count(locked)); }

public slots:
    void onEventBus(int event, void *msg)
    {
        // Only the presence of msg matters; it is not dereferenced.
        if (event == BusEvent::writingLockChanged)
            posts.append(msg != nullptr);
    }
};

namespace LockTest {

inline void login(qint64 userId)
{
    CloudUtil::saveLogin(QString(), QJsonObject{{QStringLiteral("id"), userId}});
}

inline QVariant stored(qint64 userId, const char *name)
{
    return SettingUtil::value(QStringLiteral("EditPage"),
                              QStringLiteral("%1-%2").arg(userId).arg(QLatin1String(name)));
}

inline void store(qint64 userId, const char *name, const QVariant &value)
{
    SettingUtil::setValue(QStringLiteral("EditPage"),
                          QStringLiteral("%1-%2").arg(userId).arg(QLatin1String(name)), value);
}

inline void clearStored(qint64 userId)
{
    // A key added to the stored lock has to be added here too, or it survives from one test to the
    // next.
    for (const char *name : {"isLocked", "lockType", "lockCount"})
        SettingUtil::remove(QStringLiteral("EditPage"),
                            QStringLiteral("%1-%2").arg(userId).arg(QLatin1String(name)));
}

} // namespace LockTest
