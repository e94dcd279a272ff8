#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

class OneBook;

// One group of the book shelf: the books whose group name is `name` (the empty
// name is the default group). Groups are held by shared pointer, so a list model
// showing one keeps it alive and in place while the shelf rebuilds its groups.
struct BookGroup
{
    QString name;
    QList<QSharedPointer<OneBook>> books;
};

using BookGroupPtr = QSharedPointer<BookGroup>;
