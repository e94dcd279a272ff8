/*
 * Forwards each lock query and command straight to LockUtil and keeps no state of its own, so
 * callers need neither that class nor the dialog's header.
 */
#include "editpage/editpagelock.h"

#include "lock/lockutil.h"
#include "lock/startlockdialog.h"

bool EditPageLock::isLocked()
{
    return LockUtil::isLocked();
}

int EditPageLock::lockType()
{
    return LockUtil::getLockType();
}

qint64 EditPageLock::lockCount()
{
    return LockUtil::getLockCount();
}

void EditPageLock::reduceLockCount(qint64 amount)
{
    LockUtil::reduceLockCount(amount);
}

void EditPageLock::stopLock()
{
    LockUtil::stopLock();
}

QWidget *EditPageLock::createStartDialog(QWidget *parent)
{
    return new StartLockDialog(parent);
}
