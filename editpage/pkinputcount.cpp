/*
 * Keeps one handler for the whole process, created empty on first use; add() passes it each count,
 * or drops the count while it is empty.
 */
#include "editpage/pkinputcount.h"

namespace {

PkInputCount::Handler &current()
{
    static PkInputCount::Handler handler;
    return handler;
}

} // namespace

void PkInputCount::add(qint64 count)
{
    if (const PkInputCount::Handler &handler = current())
        handler(count);
}

void PkInputCount::setHandler(Handler handler)
{
    current() = std::move(handler);
}
