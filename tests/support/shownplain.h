#pragma once

// What a label (or a toast) shows to the eye: its text read as markup when Qt
// renders it as markup, else as it is. A name with tags in it must read back
// exactly, whichever way the widget shows it.

#include <QString>
#include <QTextDocument>

namespace ShownPlain {

inline QString shown(const QString &text, Qt::TextFormat format)
{
    const bool markup =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    QTextDocument document;
    if (markup)
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText();
}

template <typename Widget> QString shown(const Widget *widget)
{
    return shown(widget->text(), widget->textFormat());
}

} // namespace ShownPlain
