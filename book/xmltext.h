#pragma once

#include <QHash>
#include <QString>

// Text put into the XML documents of the DOCX and EPUB writers. Chapter text comes from
// the user and from imported files, so it may hold characters XML cannot carry at all
// and text that looks like markup or like our own placeholders.
class XmlText
{
public:
    // The text with every character XML 1.0 forbids removed (control characters other
    // than tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired surrogates) and
    // &, < and > (in attribute values also ") replaced by entity references.
    static QString escape(const QString &text, bool attribute = false);

    // The template with each "{name}" of the table replaced by its value in one pass, so
    // a value that itself holds a placeholder is never expanded a second time.
    static QString fill(const QString &templ, const QHash<QString, QString> &values);
};
