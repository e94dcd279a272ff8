#pragma once

#include <QString>

class UploadChap;

// Reads the chapter text a cloud record carries in its transfer form. A text that
// is missing where the record counts words, cannot be decrypted or is no UTF-8 is
// refused: written into a chapter it would empty or garble it.
class CloudTextReader
{
public:
    enum Outcome
    {
        Absent,     // no "text" in the record: fetch it with getUserChapText
        Unreadable, // empty while the record counts words, undecodable, or no UTF-8
        Read,
    };

    static Outcome read(const UploadChap &chapter, QString *text);
    // The failure line of a refused text.
    static QString unreadableText();
};
