#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class OneBook;

// Brings a book file of this program (a backup, a file from another computer or account)
// into the user's book folder: copied under a name no listing shows, checked, adopted by
// the user, and renamed into place only then. The chosen file is never changed; an import
// that fails or never ends leaves no book behind.
class BookFileImport
{
public:
    enum class Outcome
    {
        Imported,
        CopyFailed,  // detail: the copy's error string
        NotABook,    // the copy does not open as a book
        Damaged,     // detail: what is damaged, for the author
        WriteFailed, // adopting the copy, or moving it into place, failed
    };
    struct Result
    {
        Outcome outcome = Outcome::CopyFailed;
        QString detail;
        QString path; // the new book file, once imported
    };
    // Whether the adopted copy must let go of its cloud link (it would share one cloud
    // copy with a book of the shelf, or it is another account's).
    using LinkCheck = std::function<bool(const QSharedPointer<OneBook> &copy)>;

    // Runs on the calling thread.
    static Result importFile(const QString &source, qint64 userId, const QString &group,
                             const LinkCheck &mustClearLink);

    // What is damaged in the book file, for the author; empty when SQLite's quick check
    // finds the file whole and every chapter's text reads and decrypts. Unreadable
    // chapters are counted and named (the first few).
    static QString damage(const QString &path);

    // Tests: called once the copy has been checked and adopted, before it is moved into
    // place.
    static void setBeforePlaceHook(std::function<void(const QString &importPath)> hook);
};
