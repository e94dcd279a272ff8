#pragma once

#include <QString>

// The counting modes a book can choose; stored as the book's wordCountType.
namespace WordCountType {
enum : int
{
    Words = 0,                 // Chinese + punctuation + ASCII words + other characters
    ChineseAndPunctuation = 1, // Chinese + punctuation
    ChineseOnly = 2,           // Chinese characters only
    CharsWithoutSpaces = 3,    // every character but blanks and newlines
    CharsWithSpaces = 4,       // every character but newlines
};
}

// The counters of one pass over a text.
struct TextStats
{
    int nonBlank = 0;    // not newline, space, tab or ideographic space
    int blanks = 0;      // space, tab, ideographic space
    int chinese = 0;     // U+4E00..U+9FFF
    int punctuation = 0; // the listed Chinese punctuation marks
    int asciiWords = 0;  // runs of ASCII characters other than newline and blanks
    int otherChars = 0;  // everything else above U+007F
};

// Turns a text into the number an author is paid by. Stateless; any thread.
class WordCounter
{
public:
    static TextStats analyze(const QString &text);
    static int count(const QString &text, int mode);
};
