#include "book/txtbookparser.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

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

} // namespace

QString TxtBookParser::decode(const QByteArray &bytes, QString *encoding, int *undecoded)
{
    if (undecoded) {
        *undecoded = 0;
    }
    // Replacement characters the decoder made, not those the file holds as text.
    const auto countUndecoded = [&](const QString &text, qsizetype written) {
        if (undecoded) {
            *undecoded = int(qMax<qsizetype>(0, text.count(QChar::ReplacementCharacter) - written));
        }
    };
    const auto bom = QStringConverter::encodingForData(bytes);
    if (bom) {
        QStringDecoder decoder(*bom);
        if (encoding) {
            *encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*bom));
        }
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            countUndecoded(text, 0);
        }
        return text;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (encoding) {
            *encoding = QStringLiteral("UTF-8");
        }
        return text;
    }
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
        QString decoded = gb.decode(bytes);
        if (!gb.hasError()) {
            if (encoding) {
                *encoding = QStringLiteral("GB18030");
            }
            return decoded;
        }
    }
    // Neither: UTF-8 with replacement characters, so the readable part still comes in.
    if (encoding) {
        *encoding = QStringLiteral("UTF-8");
    }
    countUndecoded(text, bytes.count(QByteArrayView("\xEF\xBF\xBD")));
    return text;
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

TxtBookParser::Result TxtBookParser::parse(const QString &text)
{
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

    // Stores the gathered lines: into the current chapter, with continuation chapters
    // where it is too long, or, when a volume heading left no chapter to hold them, into
    // a chapter of their own so that nothing of the file is dropped.
    const auto flush = [&](int line) {
        Volume &volume = r.volumes.last();
        if (!hasTextChapter) {
            if (isBlank(buffer)) {
                buffer.clear();
                return; // only the blank lines that separate a heading from the next
            }
            volume.chapters.append({volume.name, QString(), false, line});
            ++r.chapterCount;
            ++r.heldTexts;
        }
        const QStringList pieces = splitLongText(buffer);
        Chapter &chapter = volume.chapters.last();
        chapter.text = pieces.first();
        chapter.hasText = true;
        if (pieces.size() > 1) {
            ++r.splitChapters;
            r.splitNames << chapter.name;
            const QString name = chapter.name;
            const int line = chapter.line;
            for (int k = 1; k < pieces.size(); ++k) {
                volume.chapters.append(
                    {QStringLiteral("%1（续%2）").arg(name).arg(k), pieces.at(k), true, line});
                ++r.chapterCount;
            }
        }
        buffer.clear();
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
            buffer += line;
            buffer += QLatin1Char('\n');
            if (i == r.lineCount - 1) {
                flush(i);
            }
            continue;
        }
        flush(i);
        if (newVolume) {
            r.volumes.append({line, i, {}});
        }
        if (newChapter) {
            r.volumes.last().chapters.append({line, QString(), false, i});
            ++r.chapterCount;
            hasTextChapter = true;
        } else {
            hasTextChapter = false;
            if (!keptLine.isEmpty()) {
                buffer += keptLine;
                buffer += QLatin1Char('\n');
            }
        }
        if (i == r.lineCount - 1 && !buffer.isEmpty()) {
            flush(i);
        }
    }
    return r;
}
