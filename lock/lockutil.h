#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// The kind of a writing lock. Wherever it crosses an interface (arguments,
// settings, the service) it travels as a bool: true means Time.
enum class LockType : int
{
    Words = 0, // the count is in words
    Time = 1,  // the count is in milliseconds
};

// Where a lock stands; see LockUtil::getLockState.
enum class LockState : int
{
    Unlocked = 0,
    Locked = 1,            // covers shown, the main window kept in front
    ForcedExitPending = 2, // a stored lock found at login, its report not answered yet
};

// The writing lock: the author's promise to write a number of words or for a
// number of minutes before the program may close. The state is process-wide,
// kept per user in the settings group "EditPage" ("<id>-isLocked",
// "<id>-lockType", "<id>-lockCount") and announced on the event bus as
// BusEvent::writingLockChanged (payload 1 when locked, null when unlocked).
// Every function runs on the GUI thread.
class LockUtil
{
public:
    // Reports a forced exit to the service: (time kind, count, callback with
    // the deducted experience). By default CloudUtil::decUserExpr.
    using ForcedExitReporter = std::function<void(
        bool timeType, int count,
        std::function<void(int value, bool ok, const QString &message)> callback)>;

    // The refusal shown while a lock keeps a window from closing.
    static QString lockedToastText();

    static bool isLocked();
    // A LockType as int.
    static int getLockType();
    // What is left: words, or milliseconds for a time lock.
    static qint64 getLockCount();
    static LockState getLockState();

    // Starts a lock of count words, or of count minutes when timeType is set.
    // While a lock of the same kind runs, a larger target replaces what is
    // left; a lock of the other kind stays as it is. Either way the covers
    // are rebuilt and the lock is announced again.
    static void startLock(bool timeType, int count);
    // Ends the lock: the stored flag is cleared, the covers closed, the end announced.
    static void stopLock();
    // Counts the lock down by typed words or elapsed milliseconds; at 0 or
    // less the lock ends. Callers check that a lock of their kind runs.
    static void reduceLockCount(qint64 amount);
    // After every login: a lock stored for this user means the program was
    // ended by force while it ran; it is reported to the service, which
    // deducts experience, and then ended (or kept when the report fails).
    static void restoreLock(QPointer<QWidget> parent);
    // Covers every screen (where the platform allows covers), replacing the old covers.
    static void showLockBackground();
    static void closeLockBackground();
    // The reply of the forced-exit report started by restoreLock for userId.
    // changed: whether the login changed the in-memory lock state.
    static void onForcedExitResult(qint64 userId, QPointer<QWidget> parent, bool changed, int value,
                                   bool ok, const QString &message);

    // The penalty toast text: "%1%2" is the remaining count and its unit.
    static QString penaltyText(int lockType, qint64 lockCount, int value);
    // The remaining count as the status card and the toast show it: whole
    // minutes rounded up for a time lock, words otherwise.
    static qint64 displayCount(int lockType, qint64 lockCount);
    // "分钟" for a time lock, "字" otherwise.
    static QString unitText(int lockType);

    // Seams: the forced-exit report (null restores the service call), and a
    // reset of the in-memory state and covers between tests.
    static void setForcedExitReporter(ForcedExitReporter reporter);
    static void resetForTests();
    // The number of covers shown now.
    static int coverCount();
};
