/*
 * Holds the one lock state of the process and carries each change on to the user's settings, the
 * file dialogs, the covers and the event bus. startLock and stopLock change the state first and
 * announce last, so a listener that queries LockUtil sees the new values. reduceLockCount ends in
 * stopLock once nothing is left. restoreLock marks a stored lock as pending and sends the report;
 * the reply reaches onForcedExitResult, which either keeps the lock or ends it.
 */
#include "lock/lockutil.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "lock/lockbackgroundwidget.h"
#include "lock/locklog.h"
#include "lock/lockplatform.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 MsPerMinute = 60000;
// A time lock counts down every second or faster; its count is stored at most this often.
constexpr qint64 TimeCountWriteIntervalMs = 1000;

const QString kGroup = QStringLiteral("EditPage");

struct LockData
{
    bool locked = false;
    LockType type = LockType::Words;
    // Words or milliseconds, depending on type; the two must change together.
    qint64 count = 0;
    // A stored lock found at login whose report has not been answered yet.
    bool pending = false;
    // Bumped by every restore: a reply of an older restore must not act on a newer state.
    quint64 restoreSerial = 0;
    // Covers have no parent; this list owns them until closeLockBackground deletes them.
    QList<LockBackgroundWidget *> covers;
    QElapsedTimer lastCountWrite;
    LockUtil::ForcedExitReporter reporter;
};

LockData &data()
{
    static LockData instance;
    return instance;
}

// Settings are kept per user: user 42 and "lockCount" give "42-lockCount".
QString key(qint64 userId, const char *name)
{
    return QStringLiteral("%1-%2").arg(userId).arg(QLatin1String(name));
}

// Each write restarts the clock by which reduceLockCount spaces out the writes of a time lock.
void writeCount(qint64 userId, qint64 count)
{
    SettingUtil::setValue(kGroup, key(userId, "lockCount"), count);
    data().lastCountWrite.start();
}

// The payload is the number 1 in a pointer's place, so receivers may test it for null but must not
// dereference it.
void announce(bool locked)
{
    EventBus::post(BusEvent::writingLockChanged, locked ? reinterpret_cast<void *>(1) : nullptr);
}

// The locked flag is changed only here, which keeps the file dialogs in step with it.
void setLockedFlag(bool locked)
{
    data().locked = locked;
    // The file dialogs sit below the lock and read its state through this flag.
    DialogUtil::setFileDialogsLocked(locked);
}

void defaultReport(bool timeType, int count,
                   std::function<void(int value, bool ok, const QString &message)> callback)
{
    CloudUtil::decUserExpr(timeType, count, std::move(callback));
}

} // namespace

QString LockUtil::lockedToastText()
{
    return QStringLiteral("您正处于码字锁定状态中，请努力完成任务");
}

bool LockUtil::isLocked()
{
    return data().locked;
}

int LockUtil::getLockType()
{
    return int(data().type);
}

qint64 LockUtil::getLockCount()
{
    return data().count;
}

LockState LockUtil::getLockState()
{
    const LockData &d = data();
    if (!d.locked)
        return LockState::Unlocked;
    return d.pending ? LockState::ForcedExitPending : LockState::Locked;
}

void LockUtil::startLock(bool timeType, int count)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    LockData &d = data();
    const LockType type = timeType ? LockType::Time : LockType::Words;
    const qint64 target = timeType ? qint64(count) * MsPerMinute : qint64(count);
    // A running lock can only be extended. With 800 words left, a new target of 2000 raises the
    // count to 2000, while a target of 500 leaves 800.
    if (!d.locked) {
        d.type = type;
        d.count = target;
    } else if (d.type == type && target > d.count) {
        d.count = target;
    }
    d.pending = false;
    setLockedFlag(true);

    const qint64 userId = CloudUtil::getUserId();
    SettingUtil::setValue(kGroup, key(userId, "isLocked"), true);
    SettingUtil::setValue(kGroup, key(userId, "lockType"), d.type == LockType::Time);
    writeCount(userId, d.count);
    qCDebug(lcLock) << "startLock" << int(d.type) << d.count;

    // The covers are up before listeners hear of the lock, so a window raised in response can go
    // above them.
    showLockBackground();
    announce(true);
}

void LockUtil::stopLock()
{
    LockData &d = data();
    d.type = LockType::Words;
    d.count = 0;
    d.pending = false;
    setLockedFlag(false);
    // Type and count stay in the settings; restoreLock ignores them while this flag is false.
    SettingUtil::setValue(kGroup, key(CloudUtil::getUserId(), "isLocked"), false);
    qCDebug(lcLock) << "stopLock";
    closeLockBackground();
    announce(false);
}

void LockUtil::reduceLockCount(qint64 amount)
{
    LockData &d = data();
    d.count -= amount;
    const qint64 userId = CloudUtil::getUserId();
    // An amount may overshoot: 30 left minus 50 gives -20 and ends the lock. stopLock does not
    // touch the stored count, so 0 is written after it.
    if (d.count <= 0) {
        stopLock();
        writeCount(userId, 0);
        return;
    }
    // A time lock ticks at least once a second; writing the settings file on
    // every tick gains nothing a forced exit could use.
    if (d.type == LockType::Time && d.lastCountWrite.isValid() &&
        d.lastCountWrite.elapsed() < TimeCountWriteIntervalMs)
        return;
    // Word locks store each step. For a time lock the stored count may lag a little behind the one
    // in memory.
    writeCount(userId, d.count);
}

void LockUtil::restoreLock(QPointer<QWidget> parent)
{
    LockData &d = data();
    const qint64 userId = CloudUtil::getUserId();
    const bool stored = SettingUtil::value(kGroup, key(userId, "isLocked"), false).toBool();
    // Compared before setLockedFlag overwrites the old state; it decides later whether listeners
    // need an announcement.
    const bool changed = stored != d.locked;
    const quint64 serial = ++d.restoreSerial;
    setLockedFlag(stored);

    if (!stored) {
        d.pending = false;
        d.type = LockType::Words;
        d.count = 0;
        closeLockBackground();
        if (changed)
            announce(false);
        return;
    }

    d.type = SettingUtil::value(kGroup, key(userId, "lockType"), false).toBool() ? LockType::Time
                                                                                 : LockType::Words;
    d.count = SettingUtil::value(kGroup, key(userId, "lockCount"), 0).toLongLong();
    // From here until the reply the lock counts as locked, but this function neither shows covers
    // nor announces it.
    d.pending = true;
    qCDebug(lcLock) << "restoreLock: stored lock" << int(d.type) << d.count;
    // The service takes the count as an int; a damaged stored count must not wrap.
    const int sent = int(qBound(qint64(0), d.count, qint64(std::numeric_limits<int>::max())));
    const ForcedExitReporter report = d.reporter ? d.reporter : ForcedExitReporter(defaultReport);
    // All state the reply depends on is set by now, so a reporter may call back at once or later.
    report(d.type == LockType::Time, sent,
           [userId, parent, changed, serial](int value, bool ok, const QString &message) {
               // A reply to a restore that a later login replaced settles only
               // the lock of the user it was sent for.
               if (serial != data().restoreSerial) {
                   // After a failed report the stored flag stays set, and that user's next login
                   // reports the lock again.
                   if (ok)
                       SettingUtil::setValue(kGroup, key(userId, "isLocked"), false);
                   return;
               }
               onForcedExitResult(userId, parent, changed, value, ok, message);
           });
}

void LockUtil::onForcedExitResult(qint64 userId, QPointer<QWidget> parent, bool changed, int value,
                                  bool ok, const QString &message)
{
    LockData &d = data();
    // Without a successful report the lock goes on as an ordinary one with its stored count. If
    // covers are already up, it is already being shown and nothing more is done.
    if (!ok) {
        qCDebug(lcLock) << "forced exit report failed:" << message;
        d.pending = false;
        if (!d.covers.isEmpty())
            return;
        showLockBackground();
        if (changed)
            announce(true);
        return;
    }
    // The current user is no longer the one reported, so only the reported user's stored flag is
    // cleared and the lock in memory is left alone.
    if (userId != CloudUtil::getUserId()) {
        SettingUtil::setValue(kGroup, key(userId, "isLocked"), false);
        return;
    }
    // The toast text must be built before stopLock, which resets type and count. If the parent was
    // destroyed while waiting, the toast is dropped and the lock still ends.
    if (parent) {
        DialogUtil::showToast(parent->window(), penaltyText(int(d.type), d.count, value),
                              ToastType::Error, ToastPos::BottomRight, 30000);
    }
    stopLock();
}

QString LockUtil::penaltyText(int lockType, qint64 lockCount, int value)
{
    return QStringLiteral("由于您使用强制手段退出了码字锁定，将受到相应的惩罚。\n"
                          "您当前还有%1%2未完成，已扣除%3点经验！")
        .arg(displayCount(lockType, lockCount))
        .arg(unitText(lockType))
        .arg(value);
}

// 60000 ms shows as 1 minute and 61000 ms as 2, so a running time lock never shows 0.
qint64 LockUtil::displayCount(int lockType, qint64 lockCount)
{
    if (lockType != int(LockType::Time))
        return lockCount;
    return qint64(std::ceil(float(lockCount) / float(MsPerMinute)));
}

QString LockUtil::unitText(int lockType)
{
    return lockType == int(LockType::Time) ? QStringLiteral("分钟") : QStringLiteral("字");
}

void LockUtil::showLockBackground()
{
    closeLockBackground();
    if (!LockPlatform::coversSupported()) {
        qCDebug(lcLock) << "no covers on platform" << QGuiApplication::platformName();
        return;
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    // One cover for each screen present at this moment; another call adapts the covers to a
    // changed set of screens.
    for (QScreen *screen : screens) {
        auto *cover = new LockBackgroundWidget;
        LockPlatform::placeCover(cover, screen);
        cover->show();
        data().covers.append(cover);
    }
}

void LockUtil::closeLockBackground()
{
    LockData &d = data();
    // The list is emptied before any cover closes, so code run by the closing sees no covers left.
    // Each cover must be made closable first, or it would refuse close().
    const QList<LockBackgroundWidget *> covers = std::exchange(d.covers, {});
    for (LockBackgroundWidget *cover : covers) {
        cover->setClosable(true);
        cover->close();
        delete cover;
    }
}

void LockUtil::setForcedExitReporter(ForcedExitReporter reporter)
{
    data().reporter = std::move(reporter);
}

void LockUtil::resetForTests()
{
    closeLockBackground();
    LockData &d = data();
    d.type = LockType::Words;
    d.count = 0;
    d.pending = false;
    // A reply still outstanding from an earlier test is now stale and cannot change the fresh
    // state.
    ++d.restoreSerial;
    d.lastCountWrite.invalidate();
    setLockedFlag(false);
}

int LockUtil::coverCount()
{
    return data().covers.size();
}
