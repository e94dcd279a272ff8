/*
 * Keeps one process-wide lock flag and passes each change on to DialogUtil.
 */
#include "mainwindow/lockutil.h"

#include "ui/framework/dialogutil.h"

namespace {
bool g_locked = false;
}

bool LockUtil::isLocked()
{
    return g_locked;
}

void LockUtil::setLocked(bool locked)
{
    g_locked = locked;
    DialogUtil::setFileDialogsLocked(locked);
}
