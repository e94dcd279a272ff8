#include "editpage/fulltextreplacejob.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "db/dbutil.h"
#include "editpage/editpagelog.h"

#include <QSet>

namespace {

// The file of the chapter's book, the key of its transactions; empty when the
// book is closed.
QString bookPath(const QSharedPointer<OneChapter> &chapter)
{
    const QSharedPointer<OneBook> book = chapter->getBook().toStrongRef();
    return book ? book->getMaster()->path : QString();
}

struct Change
{
    FullTextSearchJob::Entry entry;
    QString original; // the text as read when the change was worked out
    QString text;
    QString name; // the new name, or null when it stays
    // The stored text columns before the change, to put back in memory when
    // the change is rolled back.
    QString md5;
    QVariant count;
    QDateTime textUpdatedAt;
};

// Reads one chapter and works out its new text and name; false (with why)
// when its text cannot be read.
bool prepare(const FullTextSearchJob::Entry &entry, const QString &find, const QString &replace,
             bool searchTitle, Change &change, QString *why)
{
    const QString text = entry.chapter->getText();
    if (text.isNull()) {
        *why = entry.chapter->lastError();
        return false;
    }
    change.entry = entry;
    change.original = text;
    change.md5 = entry.chapter->md5();
    change.count = entry.chapter->count();
    change.textUpdatedAt = entry.chapter->textUpdatedAt();
    change.text = QString(text).replace(find, replace, Qt::CaseSensitive);
    if (searchTitle) {
        const QString name = QString(entry.name).replace(find, replace, Qt::CaseSensitive);
        if (name != entry.name)
            change.name = name;
    }
    return true;
}

// Writes prepared changes in one transaction: all of them (true) or none
// (false, with why). A chapter's name and text go together.
bool writeGroup(const QList<Change> &changes, const QString &find, const QString &replace,
                QString *why)
{
    const QString path = bookPath(changes.first().entry.chapter);
    if (path.isEmpty()) {
        *why = QStringLiteral("the book is closed");
        return false;
    }
    try {
        DBUtil::transaction(path, [&] {
            for (const Change &change : changes) {
                // An editor may have saved the chapter since it was read: read it
                // again under the write lock, so that what it saved is replaced in,
                // not overwritten by the older text.
                const QString current = change.entry.chapter->getText();
                if (current.isNull())
                    throw change.entry.chapter->lastError();
                const QString text =
                    current == change.original
                        ? change.text
                        : QString(current).replace(find, replace, Qt::CaseSensitive);
                // Inside a transaction a failed rename throws.
                if (!change.name.isNull())
                    change.entry.chapter->setName(change.name);
                if (!change.entry.chapter->setText(text, QVariant(), QDateTime(), true))
                    throw change.entry.chapter->lastError();
            }
        });
        return true;
    } catch (const QString &error) {
        *why = error;
    }
    // Nothing is stored: what the chapters took in memory goes back to the
    // stored values (each setter writes the value the file already holds).
    for (const Change &change : changes) {
        const QSharedPointer<OneChapter> &chapter = change.entry.chapter;
        if (!change.name.isNull())
            chapter->setName(change.entry.name, false);
        chapter->setMd5(change.md5);
        chapter->setCount(change.count);
        chapter->setTextUpdatedAt(change.textUpdatedAt);
    }
    return false;
}

QString failure(const QString &name, const QString &why)
{
    return QStringLiteral("【%1】%2").arg(name, why);
}

// Writes a group of changes in one transaction and notes in outcome what became of each. A
// group that one of its chapters spoils is written again chapter by chapter, so that only
// the failing one stays as it was.
void writeNoted(const QList<Change> &group, const QString &find, const QString &replace,
                FullTextReplaceJob::Outcome &outcome)
{
    QString why;
    if (writeGroup(group, find, replace, &why)) {
        ++outcome.commits;
        for (const Change &change : group)
            outcome.written.append(change.entry.chapter);
        return;
    }
    if (group.size() == 1) {
        outcome.failures.append(failure(group.first().entry.name, why));
        return;
    }
    qCWarning(lcEditPage).noquote()
        << "FullTextReplaceJob::run: a batch rolled back, writing one by one:" << why;
    for (const Change &change : group)
        writeNoted({change}, find, replace, outcome);
}

} // namespace

FullTextReplaceJob::Outcome FullTextReplaceJob::run(const QList<FullTextSearchJob::Entry> &entries,
                                                    const QString &find, const QString &replace,
                                                    bool searchTitle, int batch)
{
    Outcome outcome;
    // Replacing an empty text would put the replacement between every two characters.
    if (find.isEmpty())
        return outcome;

    QList<FullTextSearchJob::Entry> unique;
    QSet<const OneChapter *> seen;
    for (const auto &entry : entries) {
        if (entry.chapter && !seen.contains(entry.chapter.data())) {
            seen.insert(entry.chapter.data());
            unique.append(entry);
        }
    }

    QList<Change> changes;
    const auto write = [&] {
        if (!changes.isEmpty())
            writeNoted(changes, find, replace, outcome);
        changes.clear();
    };
    for (const auto &entry : std::as_const(unique)) {
        if (entry.inCloud) {
            outcome.inCloud.append(entry.name);
            continue;
        }
        Change change;
        QString why;
        if (!prepare(entry, find, replace, searchTitle, change, &why)) {
            outcome.failures.append(failure(entry.name, why));
            continue;
        }
        // A chapter that holds nothing to replace is not written: no version, no commit.
        if (change.text == change.original && change.name.isNull())
            continue;
        changes.append(change);
        if (changes.size() >= qMax(1, batch))
            write();
    }
    write();
    return outcome;
}

QStringList FullTextReplaceJob::leftMarked(const QList<FullTextSearchJob::Entry> &marked,
                                           const QString &find, const QString &replace,
                                           bool searchTitle)
{
    QStringList left;
    if (find.isEmpty())
        return left;
    for (const auto &entry : marked) {
        Change change;
        QString why;
        if (!prepare(entry, find, replace, searchTitle, change, &why))
            left.append(failure(entry.name, why));
        else if (change.text != change.original || !change.name.isNull())
            left.append(failure(entry.name, QStringLiteral("已设为只读，未替换")));
    }
    return left;
}
