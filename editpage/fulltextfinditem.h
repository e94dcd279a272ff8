#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <cstddef>
#include <type_traits>

class OneChapter;

// One hit of the book-wide search: one chapter with the places of the searched
// text in its name and in its stored text. The record travels as the payload of
// BusEvent::openChapter, whose receivers read `chapter` through a pointer to
// the whole record: it must stay the first member.
struct FullTextFindItem
{
    QSharedPointer<OneChapter> chapter;
    QString findText;
    QList<int> titleIndexes;   // every start of findText in the name (overlaps count)
    QString contextText;       // the stretch of text around the first match
    QList<int> contextIndexes; // each text match minus the start of contextText
};

static_assert(std::is_standard_layout_v<FullTextFindItem>,
              "receivers read the chapter through a pointer to the record");
static_assert(offsetof(FullTextFindItem, chapter) == 0, "the chapter must come first");

Q_DECLARE_METATYPE(FullTextFindItem)
