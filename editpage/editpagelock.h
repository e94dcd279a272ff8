#pragma once

#include <QtGlobal>

// The writing lock as the edit page and its tool panel read and count it down.
namespace EditPageLock {

enum : int
{
    Words = 0,
    Time = 1,
};

bool isLocked();
int lockType();
qint64 lockCount();
void reduceLockCount(qint64 amount);
void stopLock();

} // namespace EditPageLock

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace EditPageLock {
// The dialog that starts a lock, or null where none exists.
QWidget *createStartDialog(QWidget *parent);
} // namespace EditPageLock
