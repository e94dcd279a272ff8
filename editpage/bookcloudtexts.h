#pragma once

#include "editpage/fulltextsearchjob.h"
#include "net/deletiontexts.h"

#include <QList>
#include <QSharedPointer>

#include <functional>

class OneBook;

// Before a job reads every chapter of a book (the book-wide search and replace, the whole
// book's typesetting): the texts that never came to this computer are brought from their
// cloud copies first, the way the catalogue's deletion brings them: a few requests at a
// time, in turn with the book's sync.
namespace BookCloudTexts {

// Every chapter of the book (FullTextSearchJob::entries, taken once the texts are here),
// those still in the cloud marked, with why their texts could not be had.
using Next = std::function<void(const QList<FullTextSearchJob::Entry> &entries,
                                const DeletionTexts::Outcome &fetched)>;

// GUI thread. Asks for each chapter's text once; chapters that a sync brings meanwhile are
// asked for too. Stops at the first text that cannot be had: the chapters after it stay in
// the cloud. next runs on the GUI thread (at once when no text is missing), never once stop
// is set.
void fetch(const QSharedPointer<OneBook> &book, const DeletionTexts::Stop &stop, Next next);

} // namespace BookCloudTexts
