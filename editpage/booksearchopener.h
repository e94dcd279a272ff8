#pragma once

#include <QSharedPointer>
#include <QString>

#include <functional>

class OneBook;
QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// Opens the book-wide search and replace for a book, modally, from the editor
// pages (Ctrl+Shift+F with the selection) and the tool panel. Tests install
// their own opener to see the calls.
class BookSearchOpener
{
public:
    using Opener = std::function<void(QSharedPointer<OneBook> book, const QString &text,
                                      QWidget *parent)>;

    static void open(QSharedPointer<OneBook> book, const QString &text, QWidget *parent);
    // Null restores the standing opener.
    static void setOpener(Opener opener);
};
