#pragma once

#include "book/booktypes.h"
#include "db/pnchapter.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QVariant>
#include <QWeakPointer>

class BookDaoMaster;
class OneBook;
class OneSubsection;
class PnText;

// The live object of one chapter (or outline entry) of an open book: its row
// plus every rule about its text, versions, cloud state and recycling.
// Always held by QSharedPointer; only its volume creates it.
class OneChapter : public PnChapter, public QEnableSharedFromThis<OneChapter>
{
    Q_OBJECT
public:
    // The longest text a chapter keeps, in UTF-16 code units.
    static constexpr int MaxTextLength = 60000;
    // Text rows a chapter keeps, its current row included.
    static constexpr int MaxTextRows = 32;

    OneChapter(BookDaoMaster *master, const PnChapter &row, QWeakPointer<OneSubsection> volume);
    ~OneChapter() override;

    // The row's values, each read under the value lock: cloud jobs and saves write them
    // from their own threads while the interface reads them.
    QVariant id() const;
    QVariant subId() const;
    QString name() const;
    QVariant count() const;
    QVariant selection() const;
    QVariant textId() const;
    QVariant nextId() const;
    QVariant yunId() const;
    QString md5() const;
    QString yunMd5() const;
    QDateTime yunUpdatedAt() const;
    QDateTime yunTextUpdatedAt() const;
    QDateTime updatedAt() const;
    QDateTime textUpdatedAt() const;
    QDateTime createdAt() const;
    QVariant isDelete() const;
    qint64 sortId() const override;
    qint64 sortNext() const override;

    // Reading. A text that cannot be read (busy or damaged file) or decrypted (another
    // chapter key, a damaged blob) is a null string or byte array, logged and kept as
    // lastError(); an empty chapter is an empty, non-null one.
    QString getText();
    QByteArray getTextBytes();
    // The text of any stored blob; null when it cannot be decrypted or is no UTF-8.
    static QString decryptText(const QByteArray &blob);
    QString getMd5();
    QList<QSharedPointer<PnText>> getHistoryTexts();
    int getCloudStatus();
    bool isTextOnlyInCloud();
    // The text never came to this computer (no text time, nothing stored) and no cloud copy
    // is linked to bring it: a chapter in the recycle bin whose cloud copy went with the
    // deletion and unlinked it, its text not fetched here then (the cloud keeps the text,
    // but nothing here names that copy any more). Restored, it would read as an empty
    // chapter. Reads the stored text.
    bool isTextOutOfReach();
    // Records, in the caller's transaction, that this computer moved the chapter (its
    // volume or place) now: the sync keeps the cloud's place only for chapters not moved.
    void markPlacedHere();
    QWeakPointer<OneSubsection> getSubsection() const;
    QWeakPointer<OneBook> getBook() const;
    int getWordCountType() const;
    // Why the last failed read or write of this chapter failed (else the book's last error).
    QString lastError() const;

    // Writing; each returns only after the book file is written. setText refuses to
    // replace a stored text it cannot read, and writes only the text columns.
    bool setText(const QString &text, const QVariant &count = QVariant(),
                 const QDateTime &textTime = QDateTime(), bool historyFirst = false);
    bool saveHistory(const QString &text, const QVariant &count = QVariant());
    bool saveHistory(const QByteArray &blob, qint64 count, const QString &md5);
    // To the recycle bin. The cloud link goes with the move only when the cloud copy is
    // gone; a deletion still to be confirmed keeps it (see CloudDeletions).
    bool deleteThisChapter(CloudCopy copy = CloudCopy::Gone);
    bool deleteThisChapterCompletely();
    // Back from the recycle bin. A chapter whose link the file still holds (its cloud
    // deletion not confirmed) is the record the cloud has, and comes back as a change here;
    // one without is a record the cloud does not have, under a fresh key.
    bool recoverDeletedThisChapter(const QVariant &volumeId = QVariant());
    // The row's cloud link was dropped in the file: the loaded object follows. Writes nothing.
    void followDroppedLink();
    bool setSubsection(const QSharedPointer<OneSubsection> &volume);
    bool setWordCountType(int type);
    void updateThis(bool touch);

    // Property setters: equal values write nothing.
    void setCount(const QVariant &count);
    void setName(const QString &name);
    void setName(const QString &name, bool touch);
    void setNextId(const QVariant &nextId);
    void setSelection(const QVariant &selection);
    void setSubId(const QVariant &subId);
    void setSubId(const QVariant &subId, bool touch);
    void setMd5(const QString &md5);
    void setYunId(const QVariant &yunId);
    void setYunMd5(const QString &yunMd5);
    void setTextUpdatedAt(const QDateTime &time);
    void setYunUpdatedAt(const QDateTime &time);
    void setYunTextUpdatedAt(const QDateTime &time);
    // The record's own time, written as it is (nothing else is touched): the cloud's time
    // for a record that time went up with.
    void setRecordTime(const QDateTime &time);

    // The longest start of text that fits MaxTextLength without splitting a surrogate pair.
    static QString cutText(const QString &text);
    // The stored form of a text: cut, encrypted blob and its digest.
    struct Sealed
    {
        QString text;
        QByteArray blob;
        QString md5;
    };
    static Sealed seal(const QString &text);

private:
    friend class OneSubsection;
    friend class RowMemento;

    // Logs where + error and keeps the error as this chapter's and the book's last error.
    void fail(const char *where, const QString &error);
    // Sets one column in memory and writes just that column (and updatedAt when touch).
    // Inside a transaction a failed write throws; outside one it is logged and the
    // object goes back to the value the file holds.
    void changeColumn(const char *column, const QVariant &value, bool touch);
    QString readableMd5() const;
    // The stored blob (null when it cannot be read) and the digest stored beside it.
    QByteArray readTextBytes(QString *storedMd5);
    // A copy of the row's values, taken under the value lock.
    void snapshot(PnChapter &into) const;
    // Takes the values of a freshly read row.
    void assignRow(const PnChapter &row);
    // Writes the whole row; throws the error text. Recomputes nothing.
    void writeRow();
    // Stamps the row and writes it; recomputes the volume's state unless told not to.
    void persist(bool touch, bool invalidateVolume = true);
    // Marks the volume's cached cloud state stale; the next reader computes it. Setting a
    // column never walks the volume, so a pull of n chapters stays linear.
    void invalidateVolumeStatus();
    // The row against its cloud fields, for a book that has a cloud id: the volume asks
    // the book once for all its chapters and then compares each.
    int compareWithCloud() const;
    // The book's data access; throws the error text when the book is gone.
    BookDaoMaster &master() const;
    QString textPath() const;

    // The book owns it; a chapter or volume that outlives its book sees null here.
    QPointer<BookDaoMaster> m_master;
    QWeakPointer<OneSubsection> m_volume;
    QString m_lastError;
    // The digest of the stored text this object last read or wrote: a text it can read.
    QString m_readableMd5;
    mutable QMutex m_valueLock;
};
