#pragma once

#include "book/booktypes.h"
#include "db/pnsub.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QVariant>
#include <QWeakPointer>

#include <atomic>

class BookDaoMaster;
class OneBook;
class OneChapter;
class PnChapter;

// The live object of one volume (ordinary, related material or the outline):
// its row plus its chapters in linked order. Only the book creates it.
class OneSubsection : public PnSub, public QEnableSharedFromThis<OneSubsection>
{
    Q_OBJECT
public:
    OneSubsection(BookDaoMaster *master, const PnSub &row, QWeakPointer<OneBook> book);
    ~OneSubsection() override;

    QList<QSharedPointer<OneChapter>> &getChapters(bool sort = false);
    QList<QSharedPointer<OneChapter>> &loadChapters();
    QSharedPointer<OneChapter> getChapterById(qint64 id);
    QList<QSharedPointer<OneChapter>> &getDeletedChapters(bool reload = false);
    void resetChapterNextIds();

    QSharedPointer<OneChapter> insertChapterToNext(qint64 row, const QString &name, qint64 yunId,
                                                   const QString &yunMd5,
                                                   const QDateTime &yunUpdatedAt,
                                                   const QDateTime &yunTextUpdatedAt);
    bool insertChapter(int position, const QSharedPointer<OneChapter> &chapter);
    bool moveChapter(int from, int to);
    bool moveChapter(int from, const QSharedPointer<OneSubsection> &target, int position);
    // The live list alone, nothing written: for the cloud pull, which writes the moved
    // chapter's row itself. GUI thread, like every other change of the list.
    void appendLoadedChapter(const QSharedPointer<OneChapter> &chapter);
    bool removeLoadedChapter(const QSharedPointer<OneChapter> &chapter);
    // To the recycle bin with its chapters; the cloud links as OneChapter::deleteThisChapter.
    bool deleteThisSubsection(CloudCopy copy = CloudCopy::Gone);
    // Back with its recycled chapters; the cloud links as OneChapter's restore.
    bool recoverThisDeletedSub();
    // Rows whose cloud link was dropped in the file: the loaded objects follow (this volume
    // when self, and those of its live and recycled chapters whose ids are given). Writes
    // nothing.
    void followDroppedLinks(bool self, const QSet<qint64> &chapterIds);

    // The cloud state of the volume and its chapters; cached until a change marks it stale
    // (or force). Any thread.
    int getCloudStatus(bool force = false);
    // Marks the cached state stale. Any thread; a computation running meanwhile does not
    // put its older answer into the cache.
    void invalidateCloudStatus();
    QWeakPointer<OneBook> getBook() const;

    // The catalogue's expand state; never stored.
    bool isExpend() const { return m_expend; }
    void setExpend(bool expend) { m_expend = expend; }

    void setName(const QString &name);
    void setName(const QString &name, bool touch);
    void setSubNext(const QVariant &subNext);
    void setYunId(const QVariant &yunId);
    void setYunUpdatedAt(const QDateTime &time);
    // The record's own time, written as it is (nothing else is touched).
    void setRecordTime(const QDateTime &time);
    void updateThis(bool touch);

private:
    friend class OneBook;
    friend class OneChapter;
    friend class RowMemento;

    // The live list as it stands, without loading it.
    QList<QSharedPointer<OneChapter>> loadedChapters() const;
    QSharedPointer<OneChapter> makeChapter(const PnChapter &row);
    // Reads and orders the list; with relink false the links the order needs are left
    // for the caller to write. linksAgree, when given, is set after a successful read:
    // whether the stored links already give the order (nothing to write).
    QList<QSharedPointer<OneChapter>> &loadChapters(bool relink, bool *linksAgree = nullptr);
    // Writes every chapter link that differs from the order of the list, in one transaction.
    void relinkChapters(const QList<QSharedPointer<OneChapter>> &chapters);
    // Chapters whose stored link differs from the one their place needs, and that link.
    struct LinkChange
    {
        QSharedPointer<OneChapter> chapter;
        qint64 id;   // the chapter's own
        qint64 next; // the link it needs
    };
    using LinkChanges = QList<LinkChange>;
    static void collectLinkChanges(const QList<QSharedPointer<OneChapter>> &chapters,
                                   LinkChanges &into);
    // Writes the links with one statement, inside the caller's transaction; throws the
    // error text. applyLinks gives the chapters their links once the work is committed.
    static void writeLinks(const QString &path, const LinkChanges &changes);
    static void applyLinks(const LinkChanges &changes);
    // Logs where + error and keeps the error as the book's last error.
    void fail(const char *where, const QString &error);
    // Sets one column in memory and writes just that column (and updatedAt when touch).
    // Inside a transaction a failed write throws; outside one it is logged and the
    // object goes back to the value the file holds.
    void changeColumn(const char *column, const QVariant &value, bool touch);
    // The book's data access; throws the error text when the book is gone.
    BookDaoMaster &master() const;
    QString path() const;

    // The book owns it; a chapter or volume that outlives its book sees null here.
    QPointer<BookDaoMaster> m_master;
    QWeakPointer<OneBook> m_book;
    QList<QSharedPointer<OneChapter>> m_chapters;
    bool m_chaptersLoaded = false;
    // The cached cloud state in the low 32 bits (0 = stale) and a count of invalidations in
    // the high ones, so that a state computed before a change is never cached after it.
    std::atomic<quint64> m_cloudState{0};
    QList<QSharedPointer<OneChapter>> m_deleted;
    bool m_deletedLoaded = false;
    bool m_expend = false;
    mutable QMutex m_listLock;
};
