/*
 * Sends each request to search a book through one replaceable function, which by default blocks in
 * a modal dialog.
 */
#include "editpage/booksearchopener.h"

#include "editpage/bookfulltextsearchdialog.h"

namespace {

void openStanding(QSharedPointer<OneBook> book, const QString &text, QWidget *parent)
{
    if (text.isEmpty()) {
        BookFullTextSearchDialog dialog(book, parent);
        dialog.exec();
    } else {
        BookFullTextSearchDialog dialog(book, text, parent);
        dialog.exec();
    }
}

BookSearchOpener::Opener &current()
{
    // Built on first use, so it is ready even for calls during static initialisation.
    static BookSearchOpener::Opener opener = openStanding;
    return opener;
}

} // namespace

void BookSearchOpener::open(QSharedPointer<OneBook> book, const QString &text, QWidget *parent)
{
    if (!book)
        return;
    current()(std::move(book), text, parent);
}

void BookSearchOpener::setOpener(Opener opener)
{
    // Calling an empty std::function would throw, so the stored one is never empty.
    current() = opener ? std::move(opener) : Opener(openStanding);
}
