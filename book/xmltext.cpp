/*
 * Prepares text for XML documents in two independent steps: escape() copies a string unit by unit,
 * dropping or replacing what XML cannot hold, and fill() puts values into a template. fill()
 * inserts values as they are, so text that is not markup has to go through escape() first.
 */
#include "book/xmltext.h"

QString XmlText::escape(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            // The pair is copied whole and i moves past its second half, which would otherwise be
            // dropped below as unpaired.
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF) {
            continue;
        }
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
            continue;
        }
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString XmlText::fill(const QString &templ, const QHash<QString, QString> &values)
{
    QString out;
    out.reserve(templ.size());
    int pos = 0;
    while (pos < templ.size()) {
        const int open = templ.indexOf(QLatin1Char('{'), pos);
        if (open < 0) {
            break;
        }
        const int close = templ.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0) {
            break;
        }
        const auto it = values.constFind(templ.mid(open + 1, close - open - 1));
        // An unknown name keeps its brace and the search resumes right behind it, so with name = A
        // the template "{x{name}}" becomes "{xA}".
        if (it == values.constEnd()) {
            out += QStringView(templ).mid(pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        out += QStringView(templ).mid(pos, open - pos);
        out += it.value();
        pos = close + 1;
    }
    // Covers the text after the last placeholder and an unclosed brace.
    out += QStringView(templ).mid(pos);
    return out;
}
