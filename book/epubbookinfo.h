#pragma once

#include <QDate>
#include <QString>

// What the information page, the NCX and the OPF of an exported EPUB say about the book.
class EpubBookInfo
{
public:
    QString title;
    QString creator;
    QString description;
    QString contributor;
    QString publisher;
    QString language;
    QString subject;
    QDate date; // invalid means today
    QString type;
};
