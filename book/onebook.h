#pragma once

#include "book/booksyncstate.h"
#include "book/placemarks.h"
#include "db/bookdaomaster.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QVariant>

#include <atomic>
#include <tuple>

struct BookListing;
class OneChapter;
class OneSubsection;
class QPixmap;
class QuickInput;

// The live object of one open book file. Only BookManager creates it; it is
// shared through QSharedPointer, and the last reference closes the file.
class OneBook : public QObject, public QEnableSharedFromThis<OneBook>
{
    Q_OBJECT
public:
    // (found, volume index, chapter index); nothing is (false, -1, -1).
    using SelectedPosition = std::tuple<bool, qint64, qint64>;

    explicit OneBook(const QString &path, QObject *parent = nullptr);
    ~OneBook() override;

    // What the shelf draws, from what is already known of the book: reads no file.
    struct ShelfCard
    {
        QString name;
        QString progress;
        qint64 wordCount = 0;
        qint64 yunId = 0;
        bool yunDeleted = false;
        int cloudStatus = 0;
        QString unreadable; // not empty: the file could not be read, and why
    };
    ShelfCard shelfCard() const;
    // Reads afresh what the shelf card and the shelf's sorting show (counts, cloud state,
    // messages, cover) into the cache; for a worker, so that painting never reads the file.
    void readShelfCard();
    // Takes over a shelf listing of the file: its messages answer every later read
    // until they are written, and a message the file does not hold is not asked for.
    void adoptListing(const BookListing &listing);
    // Marks a book whose file could not be listed; it is shown, never opened or written.
    void setUnreadable(const QString &reason);
    QString unreadableReason() const;
    // The checks, migrations and index an edit needs have run on this object's file.
    bool isPrepared() const { return m_prepared; }
    void setPrepared() { m_prepared = true; }
    // Runs those checks once, whichever thread asks first; the others wait for it. False
    // (with the reason in error and as the last error) when the file is no book that can
    // be edited.
    bool ensurePrepared(QString *error = nullptr);

    void close();
    bool deleteThisBook();
    void deleteOverTimeRecycle();
    QFile &getFile();
    // A book written by a newer version of the program is only read: every change is
    // refused, and the reason is what lastError() of the refused write says.
    bool isReadOnly() const;
    QString readOnlyReason() const;
    BookSyncState &getSyncState();

    // Book messages
    QVariant getBookMsg(const QString &name, const QVariant &defaultValue = QVariant());
    bool setBookMsg(const QString &name, const QVariant &value);

    QString getBookName();
    bool setBookName(const QString &name, bool touch);
    QString getBookGroup();
    bool setBookGroup(const QString &group, bool touch);
    QString getIntroduction();
    bool setIntroduction(const QString &introduction, bool touch);
    QString getImageMd5();
    bool setImageMd5(const QString &md5);
    QString getImageYunMd5();
    bool setImageYunMd5(const QString &md5);
    qint64 getUserId();
    bool setUserId(qint64 userId);
    QDateTime getCreatedTime();
    bool setCreatedTime(const QDateTime &time);
    QDateTime getUpdatedAt();
    bool setUpdatedAt(const QDateTime &time);
    qint64 getYunId();
    bool setYunId(qint64 yunId);
    QDateTime getYunUpdatedAt();
    bool setYunUpdatedAt(const QDateTime &time);
    // The book's own key for the cloud, sent with its upload while the cloud has no copy of
    // it: sent again after a lost answer, the upload finds the copy it made then. Random,
    // made once (when make is set and the file has none) and kept in the file; a copy of the
    // file is the same book until its cloud link is cleared. Empty when there is none or the
    // file could not be read or written (an upload then goes without one).
    QString cloudKey(bool make);
    bool isYunDeleted();
    bool setYunDeleted(bool deleted);
    QString getProgress();
    bool setProgress(const QString &progress);
    QString getChapNamePrefix();
    bool setChapNamePrefix(const QString &prefix);
    QString getSubNamePrefix();
    bool setSubNamePrefix(const QString &prefix);
    int getSelectType();
    bool setSelectType(int type);
    qint64 getSelectSub();
    bool setSelectSub(qint64 id);
    qint64 getSelectChap();
    bool setSelectChap(qint64 id);
    qint64 getSelectOutline();
    bool setSelectOutline(qint64 id);
    int getWordCountType();
    bool setWordCountType(int type);
    int getAutoDivider();
    bool setAutoDivider(int limit);
    float getFeePrice();
    bool setFeePrice(float price);

    // Cover
    QIcon getBookImage();
    QByteArray getBookImageData();
    bool isDefaultImage();
    bool setBookImage(const QImage &picture, bool touch);
    bool setBookImage(const QPixmap &picture, bool touch);
    static QByteArray pixmapToJpeg(const QImage &picture);

    // Quick input
    QList<QSharedPointer<QuickInput>> getAllQuickInput();
    bool insertQuickInput(QuickInput *row);
    bool updateQuickInput(QuickInput *row);
    bool deleteQuickInput(QuickInput *row);

    // Volumes and names
    QList<QSharedPointer<OneSubsection>> &getSubsections(bool sort = false);
    QList<QSharedPointer<OneSubsection>> &loadSubsections();
    QSharedPointer<OneSubsection> getOutline();
    QSharedPointer<OneSubsection> getRelateSubsection();
    QSharedPointer<OneSubsection> getSubsectionById(qint64 id);
    QSharedPointer<OneChapter> getChapterById(qint64 id);
    QSharedPointer<OneChapter> getSelectedChapter();
    SelectedPosition getSelectedPosition();
    QList<QSharedPointer<OneSubsection>> getHasDeletedChaptersSubs();
    QSharedPointer<OneSubsection> insertSubsectionToNext(qint64 row, const QString &name,
                                                         qint64 yunId,
                                                         const QDateTime &yunUpdatedAt);
    bool moveSubsection(qint64 from, qint64 to);
    void resetNextIds();
    QString getNewSubsectionName();
    QString getNewChapterName(OneSubsection *volume);
    QString getNewChapterName(qint64 volumeIndex);
    QString getSubsectionName(qint64 number);
    static QString toChineseNumber(qint64 number);
    static qint64 chineseNumberToInt(const QString &text);

    // Counts and cloud state
    qint64 getWordCount(bool refresh);
    int getCloudStatus(bool force);
    void setCloudStatus(int status);
    bool isNeedUpload();
    QDateTime yunLastUpdatedAt();
    void clearCloudLink();

    // Where this computer moved a chapter or volume since its last sync (PlaceMarks).
    // Without marks kept yet (a file from before them), every record that changed here counts
    // as placed here; placesKnown() tells which.
    bool placesKnown();
    QDateTime placedHereAt(PlaceMarks::Kind kind, qint64 id);
    // In the move's transaction: throws the error text when the mark is not written. A file
    // whose marks cannot be read keeps none (logged), and the move goes on.
    void markPlacedHere(PlaceMarks::Kind kind, qint64 id, const QDateTime &at);
    // After a sync: starts the marks of a book that keeps none from what changed here, and
    // drops the marks of records that synced since. On the GUI thread.
    void settlePlaceMarks();

    BookDaoMaster *getMaster() { return &m_master; }

private:
    friend class OneSubsection;

    QList<QSharedPointer<OneSubsection>> subsectionsCopy() const;
    QSharedPointer<OneSubsection> makeSubsection(const PnSub &row);
    // Writes every volume and chapter link that differs from the held orders.
    void relinkAll(const QList<QSharedPointer<OneSubsection>> &volumes);
    QString nameWithNumber(const QString &pattern, qint64 number) const;
    static qint64 numberInName(const QString &name);
    // Reads one message from the file; false when the read failed (not when it is absent).
    bool readBookMsg(const QString &name, QVariant *value);
    enum class Marks
    {
        Unread,
        Absent,
        Kept,
        Unreadable
    };
    // Under m_placeLock.
    Marks loadPlaceMarks();
    PlaceMarks seededPlaceMarks();
    bool writePlaceMarks(const PlaceMarks &marks);

    QFile m_file;
    BookDaoMaster m_master;
    bool m_subsLoaded = false;
    QList<QSharedPointer<OneSubsection>> m_subs;
    QSharedPointer<OneSubsection> m_outline;
    BookSyncState m_syncState;
    QHash<QString, QVariant> m_msgCache;
    QImage m_newCover; // a cover set since the icon was made; turned into the icon on demand
    bool m_newCoverSet = false;
    bool m_msgsComplete = false; // the cache holds every message of the file
    QString m_unreadable;
    std::atomic<bool> m_prepared{false};
    QMutex m_prepareLock;
    mutable QMutex m_lock;
    QMutex m_placeLock;
    PlaceMarks m_placeMarks;
    Marks m_marks = Marks::Unread;
};
