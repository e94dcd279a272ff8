#pragma once

#include "editpage/fulltextsearchjob.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class OneChapter;

// The replace step of the book-wide search: every found chapter gets its text
// (and, with the title option, its name) with the searched text replaced,
// its previous text kept as a history version first. Runs on any thread.
class FullTextReplaceJob
{
public:
    // Chapters written together in one transaction: one commit per chapter
    // would cost more than the writing itself on a large book.
    static constexpr int DefaultBatch = 100;

    struct Outcome
    {
        // Chapters whose new text is stored, in list order.
        QList<QSharedPointer<OneChapter>> written;
        // "【name】why" for every chapter left as it was.
        QStringList failures;
        // The names of the chapters whose text is still in the cloud: neither read nor written.
        QStringList inCloud;
        // Transactions committed (each batch, or each chapter written alone).
        int commits = 0;
    };

    // Each chapter is written once, also when it appears more than once in
    // entries; one that holds nothing to replace is not written at all, so the
    // entries may be every chapter of the book. A transaction takes up to batch
    // chapters that change. An empty find changes nothing. A chapter whose stored
    // text cannot be read, or is still in the cloud, is left untouched and reported.
    static Outcome run(const QList<FullTextSearchJob::Entry> &entries, const QString &find,
                       const QString &replace, bool searchTitle, int batch = DefaultBatch);
    // The chapters the author marked 只读 in their tabs are not handed to run: each of them
    // that holds something to replace is named here ("【name】why"), read only, written never.
    static QStringList leftMarked(const QList<FullTextSearchJob::Entry> &marked,
                                  const QString &find, const QString &replace, bool searchTitle);
};
