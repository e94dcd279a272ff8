/*
 * The info threshold keeps qCDebug lines silent until a logging rule enables them.
 */
#include "lock/locklog.h"

Q_LOGGING_CATEGORY(lcLock, "pennora.lock", QtInfoMsg)
