#include "editpage/editpagelock.h"

#if __has_include("lock/lockutil.h")
#include "lock/lockutil.h"
#define PN_HAVE_LOCKUTIL 1
#endif

bool EditPageLock::isLocked()
{
#ifdef PN_HAVE_LOCKUTIL
    return LockUtil::isLocked();
#else
    return false;
#endif
}

int EditPageLock::lockType()
{
#ifdef PN_HAVE_LOCKUTIL
    return int(LockUtil::getLockType());
#else
    return Words;
#endif
}

qint64 EditPageLock::lockCount()
{
#ifdef PN_HAVE_LOCKUTIL
    return qint64(LockUtil::getLockCount());
#else
    return 0;
#endif
}

void EditPageLock::reduceLockCount(qint64 amount)
{
#ifdef PN_HAVE_LOCKUTIL
    LockUtil::reduceLockCount(amount);
#else
    Q_UNUSED(amount);
#endif
}

void EditPageLock::stopLock()
{
#ifdef PN_HAVE_LOCKUTIL
    LockUtil::stopLock();
#endif
}

#if __has_include("lock/startlockdialog.h")
#include "lock/startlockdialog.h"
#define PN_HAVE_STARTLOCKDIALOG 1
#endif

QWidget *EditPageLock::createStartDialog(QWidget *parent)
{
#ifdef PN_HAVE_STARTLOCKDIALOG
    return new StartLockDialog(parent);
#else
    Q_UNUSED(parent);
    return nullptr;
#endif
}
