/*
 * Classifies a text's UTF-16 code units one by one and adds them to the counters that the counting
 * modes combine. analyze() walks the text once and remembers only the kind of the previous unit,
 * which is enough to tell a new ASCII word from the rest of one. count() runs that pass afresh on
 * each call and picks the sum for the mode.
 */
#include "book/wordcounter.h"

namespace {

// Only AsciiWord is ever tested; moving to any other value ends a run, so the next ASCII character
// starts a new word.
enum class Prev
{
    None,
    Newline,
    Blank,
    Chinese,
    Punctuation,
    Other,
    AsciiWord
};

// The marks that count as punctuation; other full-width marks count as other characters.
inline bool isListedPunctuation(char16_t c)
{
    switch (c) {
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026:
    case 0x3001:
    case 0x3002:
    case 0x3008:
    case 0x3009:
    case 0x300A:
    case 0x300B:
    case 0x300C:
    case 0x300D:
    case 0x300E:
    case 0x300F:
    case 0x3010:
    case 0x3011:
    case 0x3014:
    case 0x3015:
    case 0xFF01:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0C:
    case 0xFF0E:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
        return true;
    default:
        return false;
    }
}

} // namespace

// For "你好, ab c" the result is chinese 2, blanks 2, nonBlank 6 and asciiWords 3, since the comma
// is a run of its own.
TextStats WordCounter::analyze(const QString &text)
{
    TextStats s;
    Prev prev = Prev::None;
    // One code unit at a time: a surrogate pair counts as two other characters.
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'\n') {
            // A newline raises no counter, yet it ends a word: "ab\ncd" gives two.
            prev = Prev::Newline;
        } else if (c == u' ' || c == u'\t' || c == 0x3000) {
            ++s.blanks;
            prev = Prev::Blank;
        } else if (c >= 0x4E00 && c <= 0x9FFF) {
            ++s.chinese;
            ++s.nonBlank;
            prev = Prev::Chinese;
        } else if (isListedPunctuation(c)) {
            ++s.punctuation;
            ++s.nonBlank;
            prev = Prev::Punctuation;
        } else if (c > 0x7F) {
            ++s.otherChars;
            ++s.nonBlank;
            prev = Prev::Other;
        } else {
            // Any other ASCII character, '\r' and ASCII punctuation included, extends a word.
            ++s.nonBlank;
            if (prev != Prev::AsciiWord)
                ++s.asciiWords;
            prev = Prev::AsciiWord;
        }
    }
    return s;
}

int WordCounter::count(const QString &text, int mode)
{
    const TextStats s = analyze(text);
    switch (mode) {
    case WordCountType::ChineseAndPunctuation:
        return s.chinese + s.punctuation;
    case WordCountType::ChineseOnly:
        return s.chinese;
    case WordCountType::CharsWithoutSpaces:
        return s.nonBlank;
    case WordCountType::CharsWithSpaces:
        return s.nonBlank + s.blanks;
    // An unknown mode is counted like Words.
    default:
        return s.chinese + s.punctuation + s.asciiWords + s.otherChars;
    }
}
