#pragma once

#include <QString>

// Writes one chapter as a Word document: the template archive beside the program is
// copied entry by entry, with the title and the text filled into its main document.
// One object per output file; not shared between threads.
class ChapterDocxMaker
{
public:
    explicit ChapterDocxMaker(const QString &path);

    bool make(const QString &title, const QString &content);
    QString getError() const;

    // Where the template is read from: "res/docx/docx.data" in the program folder.
    static QString templatePath();

    // The main document with the placeholders filled: every line of the content becomes
    // a paragraph of its own.
    static QByteArray fillDocument(const QByteArray &document, const QString &title,
                                   const QString &content);

private:
    bool fail(const QString &error);

    QString m_path;
    QString m_error;
};
