#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// What the shelf shows of one book file (its messages: name, group, owner, times,
// cover, cloud id; its word count and cloud state), read in one read-only pass on a
// connection of its own. Nothing is created, migrated or written: an old or foreign
// file stays byte for byte as it was until the author opens it for editing.
struct BookListing
{
    // Not empty when the file could not be read as a book: the reason, for the author.
    QString error;
    // Every row of the book's messages, as the file holds them.
    QHash<QString, QVariant> messages;
    qint64 wordCount = 0;
    int cloudStatus = 0;

    static BookListing read(const QString &path);
    // The cause of a failed read or write of a book file, in a few words for the author,
    // from the driver's error text (whose English words are for the log only).
    static QString errorText(const QString &error);
};
