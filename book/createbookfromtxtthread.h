#pragma once

#include "book/onebook.h"
#include "book/txtbookparser.h"

#include <QFile>
#include <QSharedPointer>
#include <QThread>

#include <functional>

// Turns one plain-text file into a new book on a thread of its own, so the shelf stays
// responsive: creates the book file, then its volumes and chapters by the file's heading
// lines with the text under each heading. Frees itself after run() returns.
// The book is built in an import file no listing shows (onCreatedBook and onProgress
// carry that book) and moved into place once whole: onFinish carries the book in place,
// or null when the import failed and left nothing behind; the book onCreatedBook carried
// stays marked running for its receiver to clear once it let go of it. Its message on success is
// "完成", followed by one line for each thing the import decided on its own (the
// encoding, texts kept as chapters, chapters split, bytes that could not be decoded).
class CreateBookFromTxtThread : public QThread
{
    Q_OBJECT
public:
    // The group name is read once, when the book is created; it must live until then.
    static CreateBookFromTxtThread *create(const QString &path, qint64 userId,
                                           const QString *groupName);
    // Tests: called on the import thread after each committed batch, with the number of
    // volumes and chapters written so far.
    static void setStepHook(std::function<void(int written)> hook);
    // Tests: called on the import thread once the book is in place, before onFinish.
    static void setPlacedHook(std::function<void(const QString &placed)> hook);

signals:
    void onFinish(QSharedPointer<OneBook> book, bool ok, QString message);
    void onCreatedBook(QSharedPointer<OneBook> book);
    void onProgress(QSharedPointer<OneBook> book, float progress, QString text);

protected:
    void run() override;

private:
    CreateBookFromTxtThread(const QString &path, qint64 userId, const QString *groupName);

    void fill(const QSharedPointer<OneBook> &book, const TxtBookParser::Result &plan);
    void report(const QSharedPointer<OneBook> &book, int line, int lineCount, const QString &text,
                bool force = false);

    qint64 m_userId;
    QFile m_file;
    const QString *m_groupName;
    int m_lastPermille = -1;
};
