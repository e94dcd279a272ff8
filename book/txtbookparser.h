#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QByteArray;

// Reads a plain-text novel into volumes and chapters by its heading lines, before any
// of it is written to a book. Pure functions, so the rules can be checked on their own.
class TxtBookParser
{
public:
    struct Chapter
    {
        QString name;
        QString text;
        bool hasText = false;   // false: nothing is stored (the heading was the last line)
        int line = 0;           // index of the heading line, for progress
        bool undecoded = false; // its name or text holds bytes the file's encoding could not read
    };
    struct Volume
    {
        QString name;
        int line = 0;
        QList<Chapter> chapters;
    };
    struct Result
    {
        // The default volume with its default chapter first, then the file's volumes.
        QList<Volume> volumes;
        int lineCount = 0;
        int chapterCount = 0;
        // Text that followed a volume heading with no chapter heading of its own; it is
        // kept as a chapter named after the volume.
        int heldTexts = 0;
        // Chapters longer than a chapter can hold, split into continuation chapters.
        int splitChapters = 0;
        // Their names, as the file gave them.
        QStringList splitNames;
    };

    static const int kMaxHeadingLength = 50;
    static const int kMaxChapterLength = 60000;

    // The file's text: a byte-order mark chooses UTF-8, UTF-16 or UTF-32; bytes that are
    // valid UTF-8 are read as UTF-8; anything else as GB18030 (a superset of GBK and
    // GB2312, the usual encodings of Chinese text files). The encoding used goes to
    // *encoding when given; the number of bytes no encoding could read (each became a
    // replacement character) to *undecoded, and the indexes of the lines holding them to
    // *badLines. A GB18030 file with a few damaged bytes is read as GB18030.
    static QString decode(const QByteArray &bytes, QString *encoding = nullptr,
                          int *undecoded = nullptr, QList<int> *badLines = nullptr);
    // False when more than a small fraction of the decoded text is replacement characters
    // or control characters: the file was in no encoding decode() knows, or no text.
    static bool isReadableText(const QString &text);

    // Splits at every line feed (a carriage return stays at the end of its line) and
    // sorts the lines under the volume and chapter headings; a chapter holding one of
    // badLines (as decode() gives them) is marked undecoded.
    static Result parse(const QString &text, const QList<int> &badLines = {});

    // A chapter text cut into pieces a chapter can hold, at line ends where possible.
    static QStringList splitLongText(const QString &text, int limit = kMaxChapterLength);
};
