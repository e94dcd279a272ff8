/*
 * Marks the running copy with a shared-memory segment and builds the key for it; the destructor
 * frees the segment, so the object must outlive the program's run.
 */
#include "app/singleinstance.h"

#include <QtGlobal>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
const char *const kInstanceKey = "yhkjzlr qgiigg tko juiqku zxfgqv";
}

SingleInstance::SingleInstance(const QString &key)
    : m_memory(key)
{}

SingleInstance::~SingleInstance()
{
    release();
}

bool SingleInstance::claim()
{
    if (m_memory.create(1, QSharedMemory::ReadWrite))
        return true;
    // Neither result is checked: the second create alone decides.
    m_memory.attach(QSharedMemory::ReadWrite);
    m_memory.detach();
    return m_memory.create(1, QSharedMemory::ReadWrite);
}

void SingleInstance::release()
{
    if (m_memory.isAttached())
        m_memory.detach();
}

QString SingleInstance::userKey()
{
    QString key = qEnvironmentVariable("PENNORA_INSTANCE_KEY");
    if (key.isEmpty())
        key = QString::fromLatin1(kInstanceKey);
#ifdef Q_OS_UNIX
    // For user id 1000 the key ends in " 1000".
    key += QLatin1Char(' ') + QString::number(::getuid());
#else
    key += QLatin1Char(' ') + qEnvironmentVariable("USERNAME");
#endif
    return key;
}
