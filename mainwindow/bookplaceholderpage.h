#pragma once

#include "widgets/initwidget.h"

#include <QSharedPointer>

class OneBook;

// What a book tab shows until the start-up hands the main window the edit
// page's factory: the book's name. It has nothing unsaved, so it never
// refuses to close.
class BookPlaceholderPage : public InitWidget
{
    Q_OBJECT
public:
    BookPlaceholderPage(const QSharedPointer<OneBook> &book, QWidget *parent = nullptr);

    QSharedPointer<OneBook> book() const { return m_book; }

private:
    QSharedPointer<OneBook> m_book;
};
