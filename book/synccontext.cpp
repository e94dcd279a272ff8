/*
 * Holds the owner and the book without keeping either alive.
 */
#include "book/synccontext.h"

SyncContext::SyncContext(QPointer<QObject> owner, QWeakPointer<OneBook> book)
    : owner(std::move(owner))
    , book(std::move(book))
{}

SyncContext::~SyncContext() = default;
