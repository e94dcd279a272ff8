/*
 * Builds a page with one centred label holding the book's name, read once at construction, so a
 * later rename does not reach it; a null book gives an empty label.
 */
#include "mainwindow/bookplaceholderpage.h"

#include "book/onebook.h"

#include <QLabel>
#include <QVBoxLayout>

BookPlaceholderPage::BookPlaceholderPage(const QSharedPointer<OneBook> &book, QWidget *parent)
    : InitWidget(parent)
    , m_book(book)
{
    setObjectName(QStringLiteral("bookPage"));
    auto *layout = new QVBoxLayout(this);
    // The name is the author's own text: shown as plain text.
    auto *name = new QLabel(book ? book->getBookName() : QString(), this);
    name->setObjectName(QStringLiteral("bookName"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
}
