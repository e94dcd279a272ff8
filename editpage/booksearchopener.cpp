#include "editpage/booksearchopener.h"

#include "editpage/editpagelog.h"

namespace {

void openStanding(QSharedPointer<OneBook> book, const QString &text, QWidget *parent)
{
    Q_UNUSED(book);
    Q_UNUSED(text);
    Q_UNUSED(parent);
    qCDebug(lcEditPage) << "BookSearchOpener: the book-wide search is not part of this build";
}

BookSearchOpener::Opener &current()
{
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
    current() = opener ? std::move(opener) : Opener(openStanding);
}
