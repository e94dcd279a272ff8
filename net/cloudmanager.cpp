/*
 * Writes a book's sync state and then posts bookSyncStateChanged, so listeners find the new values
 * in place. A null book changes nothing and posts nothing.
 */
#include "net/cloudmanager.h"

#include "book/onebook.h"
#include "book/synccontext.h"
#include "core/busevent.h"
#include "core/eventbus.h"

#include <QMetaObject>

void CloudManager::beginSync(const QSharedPointer<OneBook> &book, const QString &title,
                             const QString &text)
{
    if (!book)
        return;
    BookSyncState &state = book->getSyncState();
    // Taken before start(), so a null text can restore it afterwards.
    const QString oldText = state.snapshot().text;
    state.start(title);
    state.setProgress(0, text.isNull() ? oldText : text);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}

void CloudManager::setSyncProgress(const QSharedPointer<OneBook> &book, bool running,
                                   float progress, const QString &text, const QString &message)
{
    if (!book)
        return;
    BookSyncState &state = book->getSyncState();
    // Null and empty differ: QString() keeps the old text, "" replaces it.
    state.setProgress(progress, text.isNull() ? state.snapshot().text : text);
    if (!message.isNull())
        state.setMessage(message);
    state.setRunning(running);
    // A call with running false leaves the abort flag as it was.
    if (running)
        state.setAbort(false);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}
