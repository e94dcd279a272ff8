#include "book/txtbookparser.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {

const QString kDefaultVolume = QStringLiteral("默认卷");
const QString kDefaultChapter = QStringLiteral("默认章节");

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

struct Decoded
{
    QString text;
    int undecoded = 0;   // replacement characters the decoder made
    QList<int> badLines; // the lines that hold them
    bool valid = true;   // false: no such encoding here
};

// Decodes one line at a time: a line feed is never part of a longer character in UTF-8 or
// GB18030, so the lines holding bytes the decoder could not read are known, and the
// replacement characters the file holds as text are told apart from the ones it made.
Decoded decodeByLine(const QByteArray &bytes, const char *encoding)
{
    Decoded d;
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    if (!decoder.isValid()) {
        d.valid = false;
        return d;
    }
    const QByteArray own = QStringEncoder(encoding).encode(QStringView(u"\uFFFD"));
    d.text.reserve(bytes.size());
    qsizetype from = 0;
    for (int line = 0; from <= bytes.size(); ++line) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0) {
            end = bytes.size();
        }
        const QByteArrayView raw(bytes.constData() + from, end - from);
        const QString text = decoder.decode(raw);
        const qsizetype made =
            text.count(QChar::ReplacementCharacter) - (own.isEmpty() ? 0 : raw.count(own));
        if (made > 0) {
            d.undecoded += int(made);
            d.badLines << line;
        }
        d.text += text;
        if (end < bytes.size()) {
            d.text += QLatin1Char('\n');
        }
        from = end + 1;
    }
    return d;
}

} // namespace

QString TxtBookParser::decode(const QByteArray &bytes, QString *encoding, int *undecoded,
                              QList<int> *badLines)
{
    const auto take = [&](const Decoded &d, const QString &name) {
        if (encoding) {
            *encoding = name;
        }
        if (undecoded) {
            *undecoded = d.undecoded;
        }
        if (badLines) {
            *badLines = d.badLines;
        }
        return d.text;
    };
    const auto bom = QStringConverter::encodingForData(bytes);
    if (bom == QStringConverter::Utf8) {
        return take(decodeByLine(bytes.mid(3), "UTF-8"), QStringLiteral("UTF-8"));
    }
    if (bom) {
        // UTF-16 and UTF-32 are decoded whole; a line holding a replacement character
        // counts as one with bytes that could not be read.
        QStringDecoder decoder(*bom);
        Decoded d;
        d.text = decoder.decode(bytes);
        if (decoder.hasError()) {
            d.undecoded = int(d.text.count(QChar::ReplacementCharacter));
            const QList<QStringView> lines = QStringView(d.text).split(u'\n');
            for (int i = 0; i < lines.size(); ++i) {
                if (lines.at(i).contains(QChar::ReplacementCharacter)) {
                    d.badLines << i;
                }
            }
        }
        return take(d, QString::fromLatin1(QStringConverter::nameForEncoding(*bom)));
    }
    const Decoded utf8 = decodeByLine(bytes, "UTF-8");
    if (utf8.undecoded == 0) {
        return take(utf8, QStringLiteral("UTF-8"));
    }
    // A UTF-8 file with a few damaged bytes stays UTF-8; a GB18030 file read as UTF-8 is
    // damaged nearly everywhere, and is GB18030 with its own few damaged bytes.
    const Decoded gb = decodeByLine(bytes, "GB18030");
    if (gb.valid &&
        (gb.undecoded == 0 || (!isReadableText(utf8.text) && isReadableText(gb.text)))) {
        return take(gb, QStringLiteral("GB18030"));
    }
    // Neither: UTF-8 with replacement characters, so the readable part still comes in.
    return take(utf8, QStringLiteral("UTF-8"));
}

bool TxtBookParser::isReadableText(const QString &text)
{
    qsizetype bad = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ReplacementCharacter ||
            (u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t' && u != u'\f') || u == 0x7f)
            ++bad;
    }
    // A stray damaged byte or two is tolerated; a file in an encoding not recognised
    // (UTF-16 without a byte-order mark, a binary file) has them everywhere.
    return bad <= text.size() / 200;
}

QStringList TxtBookParser::splitLongText(const QString &text, int limit)
{
    QStringList pieces;
    int pos = 0;
    while (text.size() - pos > limit) {
        int end = text.lastIndexOf(QLatin1Char('\n'), pos + limit - 1);
        if (end >= pos) {
            end += 1; // the line feed stays with its line
        } else {
            end = pos + limit; // one line longer than a chapter: cut inside it
            if (text.at(end - 1).isHighSurrogate()) {
                --end;
            }
        }
        pieces << text.mid(pos, end - pos);
        pos = end;
    }
    pieces << text.mid(pos);
    return pieces;
}

TxtBookParser::Result TxtBookParser::parse(const QString &text, const QList<int> &badLines)
{
    const QSet<int> bad(badLines.cbegin(), badLines.cend());
    static const QRegularExpression volumeRe(
        QStringLiteral("^第[零一二三四五六七八九十百千万亿0-9]+卷"));
    static const QRegularExpression chapterRe(
        QStringLiteral("(第[零一二三四五六七八九十百千万亿0-9]+[章节话])|(^序章)|(^楔子)"));

    Result r;
    r.volumes.append({kDefaultVolume, 0, {{kDefaultChapter, QString(), false, 0}}});
    r.chapterCount = 1;
    // The chapter that receives the text lines that follow; none after a volume heading.
    bool hasTextChapter = true;
    QString buffer;
    // Where the buffer holds lines with bytes that could not be decoded: [from, to).
    QList<std::pair<qsizetype, qsizetype>> badSpans;
    const auto touched = [&](qsizetype from, qsizetype to) {
        return std::any_of(badSpans.cbegin(), badSpans.cend(),
                           [&](const auto &span) { return span.first < to && span.second > from; });
    };
    const auto append = [&](const QString &line, int index) {
        if (bad.contains(index)) {
            badSpans.append({buffer.size(), buffer.size() + line.size() + 1});
        }
        buffer += line;
        buffer += QLatin1Char('\n');
    };
    bool volumeBad = false; // the heading of the last volume

    // Stores the gathered lines: into the current chapter, with continuation chapters
    // where it is too long, or, when a volume heading left no chapter to hold them, into
    // a chapter of their own so that nothing of the file is dropped.
    const auto flush = [&](int line) {
        Volume &volume = r.volumes.last();
        if (!hasTextChapter) {
            if (isBlank(buffer)) {
                buffer.clear();
                badSpans.clear();
                return; // only the blank lines that separate a heading from the next
            }
            volume.chapters.append({volume.name, QString(), false, line, volumeBad});
            ++r.chapterCount;
            ++r.heldTexts;
        }
        const QStringList pieces = splitLongText(buffer);
        Chapter &chapter = volume.chapters.last();
        const bool headingBad = chapter.undecoded;
        chapter.text = pieces.first();
        chapter.hasText = true;
        chapter.undecoded = headingBad || touched(0, pieces.first().size());
        qsizetype at = pieces.first().size();
        if (pieces.size() > 1) {
            ++r.splitChapters;
            r.splitNames << chapter.name;
            const QString name = chapter.name;
            const int line = chapter.line;
            for (int k = 1; k < pieces.size(); ++k) {
                const qsizetype length = pieces.at(k).size();
                volume.chapters.append({QStringLiteral("%1（续%2）").arg(name).arg(k), pieces.at(k),
                                        true, line, headingBad || touched(at, at + length)});
                at += length;
                ++r.chapterCount;
            }
        }
        buffer.clear();
        badSpans.clear();
    };

    const QList<QStringView> lines = QStringView(text).split(u'\n');
    r.lineCount = int(lines.size());
    for (int i = 0; i < r.lineCount; ++i) {
        QString line = lines.at(i).toString();
        bool heading = false;
        bool newVolume = false;
        bool newChapter = false;
        QString keptLine; // a repeated volume heading that differs from the volume's name
        if (!line.isEmpty() && line.size() <= kMaxHeadingLength) {
            if (line.startsWith(u'第')) {
                const auto m = volumeRe.match(line);
                if (m.hasMatch()) {
                    const QString raw = line;
                    line = line.simplified();
                    heading = true;
                    const QString &current = r.volumes.last().name;
                    if (!current.contains(m.capturedView(0))) {
                        newVolume = true;
                    } else if (line != current) {
                        keptLine = raw;
                    }
                }
            }
            if (line.contains(u'第') || line.startsWith(u'序') || line.startsWith(u'楔')) {
                if (chapterRe.match(line).hasMatch()) {
                    line = line.simplified();
                    heading = true;
                    newChapter = true;
                    keptLine.clear(); // the chapter carries the line as its name
                }
            }
        }
        if (!heading) {
            append(line, i);
            if (i == r.lineCount - 1) {
                flush(i);
            }
            continue;
        }
        flush(i);
        if (newVolume) {
            r.volumes.append({line, i, {}});
            volumeBad = bad.contains(i);
        }
        if (newChapter) {
            r.volumes.last().chapters.append({line, QString(), false, i, bad.contains(i)});
            ++r.chapterCount;
            hasTextChapter = true;
        } else {
            hasTextChapter = false;
            if (!keptLine.isEmpty()) {
                append(keptLine, i);
            }
        }
        if (i == r.lineCount - 1 && !buffer.isEmpty()) {
            flush(i);
        }
    }
    return r;
}
