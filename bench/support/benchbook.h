#pragma once

// What the benchmarks of the book model and its windows share: new books, and big
// books written straight into their files, past the book model, in seconds.

#include <QSharedPointer>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <functional>

class OneBook;

namespace bench {

// The run's own program folder (PENNORA_APP_DIR), removed at the end, so that the books
// a benchmark makes never mix with the author's; and, as the program does at start, the
// time zone read from the system file once (else every parse of a stored local time looks
// the zone up again) and freed memory kept for reuse. Made before the application object.
class ProgramFolder
{
public:
    // In base; the system's temporary folder when empty.
    explicit ProgramFolder(const QString &base = QString());
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A new book of user with what every new book holds (the outline, one ordinary
// volume with one chapter), in the program folder.
QSharedPointer<OneBook> newBook(const QString &name = QStringLiteral("基准"), qint64 user = 1);

// A chapter as the book file stores it, with its text row (the same id).
struct ChapterRow
{
    qint64 id = 0;
    qint64 volume = 0;
    QString name;
    qint64 next = -1;  // the chapter after it in reading order; -1 for the last
    qint64 count = 0;  // the stored word count
    QString text = {}; // stored sealed, as the program stores it; empty: a blank row
};

// Statements on one book file; every row written gets the time the writer was made.
// A failure ends the program: a benchmark cannot go on without its data.
class BookFileWriter
{
public:
    explicit BookFileWriter(const QString &path);
    void exec(const QString &sql, const QVariantList &values = {}) const;
    void insertChapter(const ChapterRow &row) const;

private:
    QString m_path;
    QString m_now;
};

// Runs fill in one transaction on the file of a book that is not open, then closes the
// connection, so that the next open reads the file as a stored book.
void writeBookFile(const QString &path, const std::function<void(const BookFileWriter &)> &fill);

} // namespace bench
