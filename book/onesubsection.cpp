/*
 * Keeps one volume's chapters as an ordered list in memory and as a chain of next ids in the
 * database, and changes both together. The list is read on first use, sorted by the links and
 * repaired where they disagree. Inserting, moving, deleting and restoring follow one pattern:
 * remember the affected objects, write inside a transaction, put the objects back if it throws,
 * and update the list only after success. Errors travel as thrown QString values until a public
 * method logs them. A cached cloud state is cleared whenever a change may have outdated it.
 */
#include "book/onesubsection.h"

#include "book/booklogging.h"
#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/linkedorder.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/rowcolumns.h"
#include "book/rowmemento.h"
#include "db/bookdaomaster.h"
#include "db/cloudkeytable.h"
#include "db/dbutil.h"
#include "db/pnchapter.h"
#include "db/pntext.h"
#include "db/storedtimes.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <charconv>

namespace {

// Tells the write methods whether an error must be thrown on, so that an enclosing transaction
// rolls back, or may be logged and dropped.
bool inTransaction(const QString &path)
{
    return DBUtil::transactionState(path).depth > 0;
}

} // namespace

OneSubsection::OneSubsection(BookDaoMaster *master, const PnSub &row, QWeakPointer<OneBook> book)
    : m_master(master)
    , m_book(std::move(book))
{
    // Copied through PnSub's own meta-object, so the object starts with the row's values and
    // nothing is written to the database.
    copyRowColumns(PnSub::staticMetaObject, row, *this);
}

OneSubsection::~OneSubsection()
{
    qCDebug(lcBook) << "OneSubsection release:" << PnSub::name();
}

// Ends an error's path: it is logged and, while the book is open, left as the master's last error.
// It does not throw, so the caller still has to return its own failure value.
void OneSubsection::fail(const char *where, const QString &error)
{
    qCCritical(lcBook).noquote() << where << error;
    if (m_master)
        m_master->setLastError(error);
}

// Throws a QString, the type the catch blocks here expect, so a closed book is handled like a
// failed statement. Call it inside a try block, or where the caller catches.
BookDaoMaster &OneSubsection::master() const
{
    if (!m_master)
        throw QStringLiteral("the book of volume %1 is closed").arg(PnSub::id().toLongLong());
    return *m_master;
}

// Goes through master(), so it throws as well once the book is closed.
QString OneSubsection::path() const
{
    return master().path;
}

QWeakPointer<OneBook> OneSubsection::getBook() const
{
    return m_book;
}

// A copy taken under the lock. Code here iterates over this copy, so the list can change meanwhile
// and no list lock is held while chapters or the database are used.
QList<QSharedPointer<OneChapter>> OneSubsection::loadedChapters() const
{
    QMutexLocker lock(&m_listLock);
    return m_chapters;
}

// sharedFromThis() needs a volume already owned by a QSharedPointer, so this cannot be used from
// the constructor.
QSharedPointer<OneChapter> OneSubsection::makeChapter(const PnChapter &row)
{
    return QSharedPointer<OneChapter>(new OneChapter(m_master, row, sharedFromThis()));
}

// ---------------------------------------------------------------- chapter lists

QList<QSharedPointer<OneChapter>> &OneSubsection::loadChapters()
{
    return loadChapters(true);
}

// With relink false a disagreement is only reported and the file stays as it is. linksAgree is
// written on success alone: after a failed read, or with the book closed, it keeps the caller's
// value. The reference returned is the live list, not a copy.
QList<QSharedPointer<OneChapter>> &OneSubsection::loadChapters(bool relink, bool *linksAgree)
{
    // A volume that outlived its book keeps what it has.
    if (!m_master)
        return m_chapters;
    // The volume's live chapter rows in the file's order, each in a new chapter object
    // not yet shared with anyone, and what each is ordered by, taken while the object is
    // fresh in memory. Throws the read's error text.
    QList<LinkedOrder::Link> links;
    const auto readChapters = [&] {
        QList<QSharedPointer<OneChapter>> chapters;
        QSqlQuery query = AbstractDao::execOn(
            path(), QStringLiteral("select * from PnChapter where subId=? and isDelete=?"),
            {PnSub::id(), 0});
        // The column positions are matched to properties once, before the rows are read, instead
        // of by name for each row. Position i in this list belongs to column i of the query.
        const QSqlRecord shape = query.record();
        QList<int> properties;
        for (int i = 0; i < shape.count(); ++i) {
            const int index = PnChapter::staticMetaObject.indexOfProperty(
                shape.fieldName(i).toUtf8().constData());
            // Properties inherited from QObject do not count as columns. QObject has one,
            // objectName at index 0, so a column of that name would become -1, the same as a name
            // that is not found.
            properties << (index >= QObject::staticMetaObject.propertyCount() ? index : -1);
        }
        if (properties.contains(-1)) {
            // A column this program does not know: the table access keeps it with the row.
            for (const auto &row : master()
                                       .pnChapterDao.query()
                                       .where(QStringLiteral("subId"), PnSub::id())
                                       .where(QStringLiteral("isDelete"), 0)
                                       .list()) {
                chapters.append(makeChapter(*row));
                // One link is added per chapter in the same step, because the sort pairs the two
                // lists by position.
                links.append(LinkedOrder::linkOf(chapters.constLast()));
            }
            return chapters;
        }
        // Each row goes straight into its chapter object (unlocked: no one else has it yet).
        // On a big book a row object per chapter, copied and thrown away, doubled the memory
        // an open touches.
        const PnChapter blank;
        StoredTimes times;
        while (query.next()) {
            chapters.append(makeChapter(blank));
            chapters.constLast()->fillColumns(query, properties, times);
            links.append(LinkedOrder::linkOf(chapters.constLast()));
        }
        // The loop also ends when a read breaks off, so the error is checked here; otherwise a
        // partial list would pass for the whole volume and be relinked that way.
        AbstractDao::throwIfFailed(query);
        return chapters;
    };
    QList<QSharedPointer<OneChapter>> fresh;
    try {
        fresh = readChapters();
    } catch (const QString &error) {
        // Nothing is cached and nothing relinked: the next access reads again.
        fail("OneSubsection::loadChapters:", error);
        return m_chapters;
    }
    // Reorders the chapters by their links and tells whether the stored links already described
    // that order.
    const bool agree = LinkedOrder::sort(fresh, links);
    // A chapter already loaded takes the values read and stays the one in use.
    QHash<qint64, QSharedPointer<OneChapter>> known;
    for (const auto &chapter : loadedChapters())
        known.insert(chapter->id().toLongLong(), chapter);
    if (!known.isEmpty()) {
        // Keeping the existing object means that pointers held elsewhere go on showing current
        // values. Only chapters not loaded before enter the list as new objects.
        for (auto &chapter : fresh) {
            if (const auto existing = known.value(chapter->PnChapter::id().toLongLong())) {
                existing->assignRow(*chapter);
                chapter = existing;
            }
        }
    }
    {
        // The flag is set together with the list, so an empty volume counts as read and is not
        // queried again at each access.
        QMutexLocker lock(&m_listLock);
        m_chapters = fresh;
        m_chaptersLoaded = true;
    }
    if (linksAgree)
        *linksAgree = agree;
    // Runs after the list is in place and outside the lock, since the repair writes to the
    // database.
    if (relink && !agree)
        relinkChapters(fresh);
    return m_chapters;
}

// Reads the file only when the list is empty and was never read successfully. The sort flag
// matters only for a list already in memory, as a fresh read arrives sorted.
QList<QSharedPointer<OneChapter>> &OneSubsection::getChapters(bool sort)
{
    bool load = false;
    {
        QMutexLocker lock(&m_listLock);
        load = m_chapters.isEmpty() && !m_chaptersLoaded;
        if (!load && sort)
            LinkedOrder::sort(m_chapters);
    }
    // The decision is made under the lock, but the load runs after it is released, because
    // loadChapters takes the same lock itself.
    if (load)
        return loadChapters();
    return m_chapters;
}

// Searches the live chapters only, loading them if needed. A recycled or unknown id gives a null
// pointer.
QSharedPointer<OneChapter> OneSubsection::getChapterById(qint64 id)
{
    getChapters(false);
    for (const auto &chapter : loadedChapters()) {
        if (chapter->id().toLongLong() == id)
            return chapter;
    }
    return QSharedPointer<OneChapter>();
}

// The recycle bin is read once and then kept until reload is asked for. A reload builds new
// objects, unlike loadChapters, so pointers from an earlier call no longer belong to the list. The
// order is by update time, not by links.
QList<QSharedPointer<OneChapter>> &OneSubsection::getDeletedChapters(bool reload)
{
    {
        QMutexLocker lock(&m_listLock);
        if (m_deletedLoaded && !reload)
            return m_deleted;
    }
    if (!m_master)
        return m_deleted;
    QList<QSharedPointer<PnChapter>> rows;
    try {
        rows = m_master->pnChapterDao.query()
                   .where(QStringLiteral("subId"), PnSub::id())
                   .where(QStringLiteral("isDelete"), 1)
                   .asc(QStringLiteral("updatedAt"))
                   .list();
    } catch (const QString &error) {
        // The loaded flag stays as it was, so after a failed first read the next call tries again.
        fail("OneSubsection::getDeletedChapters:", error);
        return m_deleted;
    }
    QList<QSharedPointer<OneChapter>> deleted;
    deleted.reserve(rows.size());
    for (const auto &row : rows)
        deleted.append(makeChapter(*row));
    QMutexLocker lock(&m_listLock);
    m_deleted = deleted;
    m_deletedLoaded = true;
    return m_deleted;
}

// Lists the chapters whose stored link differs from what their position demands, changing nothing.
// With ids 5, 9, 7 and stored links 9, -1, -1, the walk finds 7 correct, 9 in need of 7, and 5
// correct, so the one entry added is 9 to 7.
void OneSubsection::collectLinkChanges(const QList<QSharedPointer<OneChapter>> &chapters,
                                       LinkChanges &into)
{
    // Backwards, so that each chapter is read once: its id is the link the one before it
    // needs. On a big book every read of a chapter object is a trip to memory.
    const qsizetype first = into.size();
    // The last chapter of a volume links to -1.
    qint64 next = -1;
    for (qsizetype i = chapters.size() - 1; i >= 0; --i) {
        const auto &chapter = chapters.at(i);
        QMutexLocker lock(&chapter->m_valueLock);
        const qint64 id = chapter->PnChapter::id().toLongLong();
        if (chapter->PnChapter::nextId().toLongLong() != next)
            into.append({chapter, id, next});
        next = id;
    }
    // Only the entries added by this call are turned back into list order. Entries already there
    // stay put, so one list can gather several volumes.
    std::reverse(into.begin() + first, into.end());
}

// Writes the links to the file only and throws on failure. The caller supplies the transaction and
// updates the objects afterwards.
void OneSubsection::writeLinks(const QString &path, const LinkChanges &changes)
{
    if (changes.isEmpty())
        return;
    // Every link goes in one statement, as one JSON object of id: next id. Run once per
    // row, the statement took half as long again on a big repair, binding each value
    // through the driver.
    QByteArray links;
    // Sixteen bytes per entry is an estimate that avoids repeated growth; the array still grows if
    // the ids are longer.
    links.reserve(changes.size() * 16 + 2);
    links += '{';
    const auto append = [&links](qint64 value) {
        // The longest 64-bit value, with its minus sign, takes 20 characters, so to_chars cannot
        // run out of room. It writes no terminating zero, hence the length taken from the returned
        // pointer.
        char digits[24];
        links.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    };
    for (const auto &change : changes) {
        // After the opening brace the size is 1, so the first entry gets no comma. Two changes
        // give {"9":7,"12":-1}.
        links += links.size() > 1 ? ",\"" : "\"";
        append(change.id);
        links += "\":";
        append(change.next);
    }
    links += '}';
    // JSON keys are text, so the key is cast to an integer before it is compared with the row id.
    // The statement sets nextId alone: a repair moves no update time.
    AbstractDao::execOn(path,
                        QStringLiteral("update PnChapter set nextId = link.value from json_each(?) "
                                       "as link where PnChapter.id = cast(link.key as integer)"),
                        {QString::fromLatin1(links)});
}

// Uses the setter of the PnChapter base, which changes the object and not the file. Call it only
// after writeLinks has been committed, or memory would run ahead of the database.
void OneSubsection::applyLinks(const LinkChanges &changes)
{
    for (const auto &change : changes) {
        QMutexLocker lock(&change.chapter->m_valueLock);
        change.chapter->PnChapter::setNextId(change.next);
    }
}

void OneSubsection::relinkChapters(const QList<QSharedPointer<OneChapter>> &chapters)
{
    LinkChanges changes;
    collectLinkChanges(chapters, changes);
    if (changes.isEmpty())
        return;
    // A repair is one transaction; the objects take the new links only once they are
    // written, and the volume's state is computed once at its end.
    try {
        DBUtil::transaction(path(), [&] { writeLinks(path(), changes); });
    } catch (const QString &error) {
        fail("OneSubsection::resetChapterNextIds:", error);
        return;
    }
    applyLinks(changes);
    invalidateCloudStatus();
}

// Makes the stored links follow the order now in memory. It loads nothing, so a volume whose
// chapters were never read is left alone.
void OneSubsection::resetChapterNextIds()
{
    relinkChapters(loadedChapters());
}

// ---------------------------------------------------------------- inserting and moving

QSharedPointer<OneChapter> OneSubsection::insertChapterToNext(qint64 row, const QString &name,
                                                              qint64 yunId, const QString &yunMd5,
                                                              const QDateTime &yunUpdatedAt,
                                                              const QDateTime &yunTextUpdatedAt)
{
    // Row is the index of the chapter to insert after, and a negative row puts the new chapter
    // first. The list has to be loaded to turn that index into a link.
    getChapters(false);
    {
        QMutexLocker lock(&m_listLock);
        if (!m_chaptersLoaded) {
            // Without the list the new chapter's place is unknown: it would go first.
            fail("OneSubsection::insertChapterToNext:",
                 QStringLiteral("the chapter list of volume %1 could not be read")
                     .arg(PnSub::id().toLongLong()));
            return QSharedPointer<OneChapter>();
        }
    }
    QList<QSharedPointer<OneChapter>> chapters = loadedChapters();
    // A position past the end appends; nothing is ever read past the list.
    qint64 at = qMin<qint64>(row, chapters.size() - 1);
    if (at < 0)
        at = -1;
    // The chapter before the new one is the only loaded object whose values change, so it alone
    // needs to be remembered.
    RowMemento memento;
    if (at >= 0)
        memento.keep(chapters.at(at));
    QSharedPointer<OneChapter> chapter;
    try {
        chapter = DBUtil::transaction(path(), [&]() -> QSharedPointer<OneChapter> {
            const QDateTime now = QDateTime::currentDateTime();

            // Text and chapter refer to each other, so neither can be complete at first. The text
            // is inserted to get an id, the chapter is inserted with that id, and the text is then
            // updated with the chapter's id.
            PnText text;
            master().pnTextDao.insert(&text);

            PnChapter created;
            created.setSubId(PnSub::id());
            created.setName(name);
            created.setCount(0);
            created.setSelection(0);
            created.setTextId(text.id());
            created.setYunId(yunId);
            created.setMd5(QString());
            created.setYunMd5(yunMd5);
            created.setYunUpdatedAt(yunUpdatedAt);
            created.setYunTextUpdatedAt(yunTextUpdatedAt);
            // A chapter that comes from the cloud keeps the cloud's time, so it does not look
            // newer here than there. One made locally gets the current time.
            created.setUpdatedAt(yunUpdatedAt.isValid() ? yunUpdatedAt : now);
            created.setCreatedAt(now);
            // A valid cloud text time means the text exists only in the cloud until pulled.
            created.setTextUpdatedAt(yunTextUpdatedAt.isValid() ? QDateTime() : now);
            created.setIsDelete(0);
            // There is no chapter before it to change: the new one links to the former first
            // chapter, or to -1 when it is alone.
            if (at < 0) {
                created.setNextId(chapters.isEmpty() ? qint64(-1)
                                                     : chapters.first()->id().toLongLong());
                master().pnChapterDao.insert(&created);
            } else {
                // The old link is read before it is overwritten. Inserting 12 after 5, where 5
                // links to 9, first gives 12 to 9 and then 5 to 12, which needs the id that the
                // insert assigned.
                created.setNextId(chapters.at(at)->nextId().toLongLong());
                master().pnChapterDao.insert(&created);
                chapters.at(at)->setNextId(created.id());
            }

            text.setChapId(created.id());
            text.setText(QByteArray());
            text.setCount(0);
            text.setMd5(QString());
            text.setCreatedAt(now);
            master().pnTextDao.update(&text, false);
            return makeChapter(created);
        });
    } catch (const QString &error) {
        // The rollback covers only the file; the loaded objects that were changed have to be put
        // back separately.
        memento.restore();
        fail("OneSubsection::insertChapterToNext:", error);
        return QSharedPointer<OneChapter>();
    }
    // The list shows the chapter only once the file holds it. The copy is let go first: a
    // list still shared would be copied whole by the insert, for every chapter of a pull.
    const QSharedPointer<OneChapter> after = at >= 0 ? chapters.at(at) : nullptr;
    chapters = {};
    QMutexLocker lock(&m_listLock);
    qsizetype index = 0;
    // The list may have changed while no lock was held. The old position is tried first, which
    // saves a search, then the chapter is looked up. If it has gone, indexOf gives -1 and the
    // index becomes 0.
    if (after)
        index = at < m_chapters.size() && m_chapters.at(at) == after
                    ? at + 1
                    : m_chapters.indexOf(after) + 1;
    m_chapters.insert(qBound<qsizetype>(0, index, m_chapters.size()), chapter);
    return chapter;
}

// Position is the index the chapter will take, from 0 to the list's size, with values outside
// clamped. The chapter's former volume is not updated: its chain and list are the caller's job, as
// in moveChapter.
bool OneSubsection::insertChapter(int position, const QSharedPointer<OneChapter> &chapter)
{
    if (!chapter)
        return false;
    // Checked before anything changes: a chapter of another book is refused untouched.
    const auto current = chapter->getSubsection().toStrongRef();
    if (!current || current->getBook() != m_book) {
        fail("OneSubsection::insertChapter:",
             QStringLiteral("the chapter belongs to another book"));
        return false;
    }
    getChapters(false);
    const QList<QSharedPointer<OneChapter>> chapters = loadedChapters();
    const int count = int(chapters.size());
    const int at = qBound(0, position, count);
    RowMemento memento;
    memento.keep(chapter);
    if (at > 0)
        memento.keep(chapters.at(at - 1));
    try {
        // When moveChapter calls this, the work runs inside the transaction already open there.
        DBUtil::transaction(path(), [&] {
            chapter->setSubId(PnSub::id());
            // The end of the chain is assumed first and replaced below if a chapter follows. With
            // chapters 5 and 9, position 1 gives 5 to new and new to 9; position 2 gives 9 to new,
            // and new keeps -1.
            chapter->setNextId(-1);
            // The digest is recomputed on the next read, so the moved chapter goes up again.
            chapter->setMd5(QString());
            if (count > 0) {
                if (at > 0)
                    chapters.at(at - 1)->setNextId(chapter->id());
                if (at < count)
                    chapter->setNextId(chapters.at(at)->id());
            }
        });
    } catch (const QString &error) {
        memento.restore();
        fail("OneSubsection::insertChapter:", error);
        return false;
    }
    // Set only after the file has accepted the move, so a failure in this method leaves the
    // chapter with its former volume.
    chapter->setSubsection(sharedFromThis());
    QMutexLocker lock(&m_listLock);
    // The place is found from the chapter that follows, not from the number, in case the list
    // changed meanwhile. If that chapter has gone, the new one is appended.
    const qsizetype index = at < count ? m_chapters.indexOf(chapters.at(at)) : m_chapters.size();
    m_chapters.insert(index < 0 ? m_chapters.size() : index, chapter);
    return true;
}

// Here to names a gap in the list as it was before the move: 0 is before the first chapter, and
// the count is after the last. An invalid from is refused, while to is clamped.
bool OneSubsection::moveChapter(int from, int to)
{
    getChapters(false);
    const QList<QSharedPointer<OneChapter>> chapters = loadedChapters();
    const int count = int(chapters.size());
    if (from < 0 || from >= count)
        return false;
    to = qBound(0, to, count);
    // The gaps just before and just after the chapter are where it already stands, so nothing is
    // written.
    if (to == from || to == from + 1)
        return true;
    const QSharedPointer<OneChapter> moved = chapters.at(from);
    RowMemento memento;
    memento.keep(chapters);
    try {
        DBUtil::transaction(path(), [&] {
            // The gap left behind is closed first, while the moved chapter still holds its old
            // link. Moving A in A, B, C, D to gap 3 then gives C to A and A to D.
            if (from > 0)
                chapters.at(from - 1)->setNextId(moved->nextId());
            if (to < count) {
                if (to > 0)
                    chapters.at(to - 1)->setNextId(moved->id());
                moved->setNextId(chapters.at(to)->id());
            } else {
                // The last chapter cannot be the moved one here: for it, the gap at the end equals
                // from + 1 and has already returned.
                chapters.at(count - 1)->setNextId(moved->id());
                moved->setNextId(-1);
            }
            moved->updateThis(true);
            moved->markPlacedHere();
        });
    } catch (const QString &error) {
        memento.restore();
        invalidateCloudStatus();
        fail("OneSubsection::moveChapter:", error);
        return false;
    }
    QMutexLocker lock(&m_listLock);
    // Taking the chapter out shifts later ones down by one, so a forward move ends at to - 1. From
    // index 0 to gap 3 in A, B, C, D it lands at index 2: B, C, A, D.
    const qsizetype current = m_chapters.indexOf(moved);
    if (current >= 0)
        m_chapters.move(current, from < to ? to - 1 : to);
    return true;
}

bool OneSubsection::moveChapter(int from, const QSharedPointer<OneSubsection> &target, int position)
{
    getChapters(false);
    const QList<QSharedPointer<OneChapter>> chapters = loadedChapters();
    const int count = int(chapters.size());
    if (from < 0 || from >= count || !target)
        return false;
    if (target->getBook() != m_book) {
        // Refused before the source chain is touched, so memory and file stay in step.
        fail("OneSubsection::moveChapter:", QStringLiteral("移动章节到分卷失败"));
        return false;
    }
    const QSharedPointer<OneChapter> moved = chapters.at(from);
    // Taken before the target changes, so a failure after its insertion can put its list back as
    // it was.
    const QList<QSharedPointer<OneChapter>> targetBefore = target->loadedChapters();
    RowMemento memento;
    memento.keep(chapters);
    memento.keep(targetBefore);
    try {
        DBUtil::transaction(path(), [&] {
            // Closes the gap in this volume first. The new link comes from the list order, and is
            // -1 when the moved chapter was the last.
            if (from > 0) {
                chapters.at(from - 1)->setNextId(
                    from + 1 < count ? chapters.at(from + 1)->id().toLongLong() : qint64(-1));
            }
            // insertChapter reports failure by returning false and lets no exception out. Throwing
            // here is what rolls back the change already made to this volume's chain.
            if (!target->insertChapter(position, moved))
                throw QStringLiteral("移动章节到分卷失败");
            moved->updateThis(true);
            moved->markPlacedHere();
        });
    } catch (const QString &error) {
        memento.restore();
        {
            // A successful insertion has already handed the chapter to the target, so its volume
            // is set back by hand on this path.
            QMutexLocker lock(&moved->m_valueLock);
            moved->m_volume = sharedFromThis();
        }
        {
            // The target showed the chapter once its own part went through: take it back.
            QMutexLocker lock(&target->m_listLock);
            target->m_chapters = targetBefore;
        }
        invalidateCloudStatus();
        fail("OneSubsection::moveChapter:", error);
        return false;
    }
    // The target's list already holds the chapter. This volume lets go of it only once the
    // transaction has gone through.
    QMutexLocker lock(&m_listLock);
    m_chapters.removeOne(moved);
    return true;
}

// Changes the list in memory only: no link or row is written. A null pointer or a chapter already
// listed is ignored.
void OneSubsection::appendLoadedChapter(const QSharedPointer<OneChapter> &chapter)
{
    if (!chapter)
        return;
    QMutexLocker lock(&m_listLock);
    if (!m_chapters.contains(chapter))
        m_chapters.append(chapter);
}

bool OneSubsection::removeLoadedChapter(const QSharedPointer<OneChapter> &chapter)
{
    QMutexLocker lock(&m_listLock);
    return m_chapters.removeOne(chapter);
}

// ---------------------------------------------------------------- recycling

bool OneSubsection::deleteThisSubsection(CloudCopy copy)
{
    // When the cloud copy is gone, the volume and its chapters lose their cloud ids and times;
    // otherwise they keep them, so the link can still be used later.
    const bool dropLinks = copy == CloudCopy::Gone;
    RowMemento memento;
    memento.keep(sharedFromThis());
    const auto book = m_book.toStrongRef();
    // The volume before this one will have its link changed, so the others are remembered along
    // with this volume and its chapters.
    if (book) {
        for (const auto &volume : book->subsectionsCopy())
            memento.keep(volume);
    }
    memento.keep(loadedChapters());
    try {
        DBUtil::transaction(path(), [&] {
            const QDateTime now = QDateTime::currentDateTime();
            PnSub::setIsDelete(1);
            if (dropLinks) {
                PnSub::setYunId(0);
                PnSub::setYunUpdatedAt(QDateTime());
            }
            // Called without a new update time. Inside this transaction a failed write is thrown
            // on, so the deletion cannot go through in part.
            updateThis(false);
            const QVariant id = PnSub::id();
            const QVariant next = PnSub::subNext();
            // Closes the gap in the chain of volumes: with A, B, C, deleting B makes A link to C.
            // The deleted volume keeps its own link.
            master().execSql(
                QStringLiteral("update PnSub set subNext=? where subNext=? and isDelete=0"),
                {next, id});
            // The cloud deletes a volume's chapters with it: they keep their links as it does.
            master().execSql(dropLinks
                                 ? QStringLiteral("update PnChapter set isDelete=1,yunId=null,"
                                                  "yunMd5=null,yunUpdatedAt=null,updatedAt=? "
                                                  "where subId=? and isDelete=0")
                                 : QStringLiteral("update PnChapter set isDelete=1,updatedAt=? "
                                                  "where subId=? and isDelete=0"),
                             {now, id});
            // The loaded objects follow the rows, so a later full write cannot undo the delete.
            if (book) {
                for (const auto &volume : book->subsectionsCopy()) {
                    if (volume.data() != this && volume->subNext().toLongLong() == id.toLongLong())
                        volume->PnSub::setSubNext(next);
                }
            }
            // Takes the same time value as the rows. The row's cloud id becomes null and the
            // object's 0, which read alike through toLongLong().
            for (const auto &chapter : loadedChapters()) {
                QMutexLocker lock(&chapter->m_valueLock);
                chapter->PnChapter::setIsDelete(1);
                if (dropLinks) {
                    chapter->PnChapter::setYunId(0);
                    chapter->PnChapter::setYunMd5(QString());
                    chapter->PnChapter::setYunUpdatedAt(QDateTime());
                }
                chapter->PnChapter::setUpdatedAt(now);
            }
        });
    } catch (const QString &error) {
        memento.restore();
        // The book's state was computed while the volume was marked deleted, so it is computed
        // again from the restored values.
        if (book)
            book->getCloudStatus(true);
        fail("OneSubsection::deleteThisSubsection:", error);
        return false;
    }
    invalidateCloudStatus();
    return true;
}

// Brings loaded objects in line with cloud links that the file no longer holds. The set names the
// chapters, and self covers the volume, whose values change in memory only. Recycled chapters take
// part only if they have been loaded.
void OneSubsection::followDroppedLinks(bool self, const QSet<qint64> &chapterIds)
{
    if (self) {
        PnSub::setYunId(0);
        PnSub::setYunUpdatedAt(QDateTime());
    }
    QList<QSharedPointer<OneChapter>> chapters;
    {
        QMutexLocker lock(&m_listLock);
        chapters = m_chapters;
        if (m_deletedLoaded)
            chapters += m_deleted;
    }
    for (const auto &chapter : std::as_const(chapters)) {
        if (chapterIds.contains(chapter->id().toLongLong()))
            chapter->followDroppedLink();
    }
    invalidateCloudStatus();
}

// Returns the recycled chapters to the end of the live list, and the volume too if it was deleted
// itself. With nothing to restore it returns false, and reports an error only when chapters were
// held back for lack of their text.
bool OneSubsection::recoverThisDeletedSub()
{
    // The file says which cloud links are still held (see OneChapter's restore): the loaded
    // objects may be older than an answer to their deletion.
    QHash<qint64, qint64> linked;
    qint64 volumeLinked = 0;
    try {
        for (const CloudDeletions::Link &held :
             CloudDeletions::heldChapters(path(), PnSub::id().toLongLong()))
            linked.insert(held.rowId, held.cloudId);
        volumeLinked = CloudDeletions::linkedCloudId(path(), CloudDeletions::Kind::Volume,
                                                     PnSub::id().toLongLong());
    } catch (const QString &error) {
        fail("OneSubsection::recoverThisDeletedSub:", error);
        return false;
    }
    for (const auto &chapter : getDeletedChapters(false)) {
        // An id absent from the table gives 0, which means that the file holds no link. An object
        // that still shows a cloud id is then out of date and drops it.
        if (linked.value(chapter->id().toLongLong()) <= 0 && chapter->yunId().toLongLong() > 0)
            chapter->followDroppedLink();
    }
    if (volumeLinked <= 0 && PnSub::yunId().toLongLong() > 0)
        followDroppedLinks(true, {});
    // A chapter whose text never came here and whose cloud copy is gone stays in the
    // recycle bin: back in the book it would read as empty (OneChapter::isTextOutOfReach).
    QList<QSharedPointer<OneChapter>> recycled;
    bool outOfReach = false;
    for (const auto &chapter : getDeletedChapters(false)) {
        if (chapter->isTextOutOfReach())
            outOfReach = true;
        else
            recycled.append(chapter);
    }
    if (recycled.isEmpty()) {
        if (outOfReach)
            fail("OneSubsection::recoverThisDeletedSub:",
                 QStringLiteral("no chapter of volume %1 has its text on this computer")
                     .arg(PnSub::id().toLongLong()));
        return false;
    }
    // The recycle bin comes ordered by update time, so the links are needed to bring back the
    // reading order.
    LinkedOrder::sort(recycled);
    getChapters(false);
    const QList<QSharedPointer<OneChapter>> live = loadedChapters();
    RowMemento memento;
    memento.keep(sharedFromThis());
    memento.keep(recycled);
    // Of the live chapters only the last changes, when it is linked to the first one restored.
    if (!live.isEmpty())
        memento.keep(live.last());
    try {
        DBUtil::transaction(path(), [&] {
            for (qsizetype i = 0; i < recycled.size(); ++i) {
                const auto &chapter = recycled.at(i);
                {
                    QMutexLocker lock(&chapter->m_valueLock);
                    chapter->PnChapter::setIsDelete(0);
                    chapter->PnChapter::setMd5(QString());
                    // The restored chapters form a chain of their own: 4, 8, 6 gives 4 to 8, 8 to
                    // 6 and 6 to -1. The last live chapter is then linked to 4.
                    chapter->PnChapter::setNextId(i + 1 < recycled.size()
                                                      ? recycled.at(i + 1)->id().toLongLong()
                                                      : qint64(-1));
                }
                chapter->updateThis(true);
                // Back as records the cloud does not have, or as the cloud's own whose
                // deletion was not confirmed (see OneChapter's restore).
                if (chapter->yunId().toLongLong() <= 0)
                    CloudKeyTable::renew(path(), CloudKeyTable::Chapter,
                                         chapter->id().toLongLong());
            }
            if (!live.isEmpty())
                live.last()->setNextId(recycled.first()->id());
            // Chapters can also be restored into a volume that was never deleted; its own record
            // then stays untouched.
            if (PnSub::isDelete().toLongLong() != 0) {
                PnSub::setIsDelete(0);
                PnSub::setSubNext(-1);
                // A kept record comes back as a change here, as its chapters do.
                updateThis(volumeLinked > 0);
                if (volumeLinked <= 0)
                    CloudKeyTable::renew(path(), CloudKeyTable::Volume, PnSub::id().toLongLong());
            }
        });
    } catch (const QString &error) {
        memento.restore();
        invalidateCloudStatus();
        fail("OneSubsection::recoverThisDeletedSub:", error);
        return false;
    }
    {
        // The live list gains the chapters only after the commit, in the order in which they were
        // just linked.
        QMutexLocker lock(&m_listLock);
        m_chapters.append(recycled);
    }
    // They come back last, and a volume that had gone last among the volumes: the cloud's
    // copies kept go there too.
    for (const auto &chapter : std::as_const(recycled))
        chapter->markPlacedHere();
    if (volumeLinked > 0) {
        if (const auto book = m_book.toStrongRef())
            book->markPlacedHere(PlaceMarks::Volume, PnSub::id().toLongLong(), PnSub::updatedAt());
    }
    return true;
}

// ---------------------------------------------------------------- cloud state

namespace {
// One 64-bit value holds the state in its low half and a count of changes in its high half, so
// both are read and replaced in a single atomic step.
constexpr quint64 kStatusBits = 0xffffffffu;
constexpr quint64 kOneChange = quint64(1) << 32;
} // namespace

// Clears the state and raises the count: count 5 with state 3 becomes count 6 with state 0. The
// loop repeats if another thread got in between, as a failed exchange reloads the value.
void OneSubsection::invalidateCloudStatus()
{
    quint64 state = m_cloudState.load();
    while (!m_cloudState.compare_exchange_weak(state, (state & ~kStatusBits) + kOneChange)) {
    }
}

// Combines the volume's own state with that of its chapters as bit flags. A low half of 0 means
// nothing is cached, and force computes the state even if something is.
int OneSubsection::getCloudStatus(bool force)
{
    // Read before any of the data. A change made during the computation raises the count, so the
    // exchange at the end fails and the outdated result is not stored.
    quint64 seen = m_cloudState.load();
    const auto book = m_book.toStrongRef();
    const bool uploaded = book && book->getYunId() > 0;
    if (uploaded && !force && (seen & kStatusBits) > 0)
        return int(seen & kStatusBits);
    int s = CloudStatus::Synced;
    if (!uploaded) {
        s = CloudStatus::NeedUpload;
    } else {
        // Only a normal volume is compared by its own times. Equal times add no flag, and for
        // other types the chapters alone decide.
        if (PnSub::subType().toInt() == SubType::Normal) {
            if (PnSub::yunUpdatedAt() < PnSub::updatedAt())
                s |= CloudStatus::NeedUpload;
            else if (PnSub::updatedAt() < PnSub::yunUpdatedAt())
                s |= CloudStatus::NeedPull;
        }
        getChapters(false);
        // The comparison below is for exactly these three flags. A chapter that has one more still
        // counts towards the volume's state.
        constexpr int knownOnlyFromCloudList =
            CloudStatus::Synced | CloudStatus::NeedPull | CloudStatus::NoLocalTextTime;
        for (const auto &chapter : loadedChapters()) {
            if (!chapter->updatedAt().isValid())
                continue;
            const int c = chapter->compareWithCloud();
            if (c != knownOnlyFromCloudList)
                s |= c;
        }
    }
    // Cached only when nothing changed while it was computed; otherwise the next reader
    // computes it again.
    m_cloudState.compare_exchange_strong(seen, (seen & ~kStatusBits) | quint32(s));
    return s;
}

// ---------------------------------------------------------------- persisting

void OneSubsection::updateThis(bool touch)
{
    // Writes the whole row from the object, so values set through PnSub's setters beforehand reach
    // the file here. Without touch the update time stays as the object has it.
    if (touch)
        PnSub::setUpdatedAt(QDateTime::currentDateTime());
    if (const auto book = m_book.toStrongRef())
        book->getCloudStatus(true);
    try {
        PnSub row;
        copyRowColumns(PnSub::staticMetaObject, *this, row);
        master().pnSubDao.update(&row, true);
    } catch (const QString &error) {
        // Inside a transaction the whole operation fails and rolls back.
        if (m_master && inTransaction(m_master->path))
            throw;
        fail("OneSubsection::updateThis:", error);
    }
}

// Changes one column in the object and in the file, or in neither. The name serves as PnSub
// property and as column, and goes into the SQL text as it is, so callers pass fixed names; values
// are bound.
void OneSubsection::changeColumn(const char *column, const QVariant &value, bool touch)
{
    const QMetaProperty property =
        PnSub::staticMetaObject.property(PnSub::staticMetaObject.indexOfProperty(column));
    const QVariant old = property.read(this);
    const QDateTime oldUpdated = PnSub::updatedAt();
    const QDateTime stamp = QDateTime::currentDateTime();
    // The object changes before the file so that the book's state is computed from the new value.
    // The old values are kept for the way back.
    property.write(this, value);
    if (touch)
        PnSub::setUpdatedAt(stamp);
    const auto book = m_book.toStrongRef();
    if (book)
        book->getCloudStatus(true);
    try {
        QString sql = QStringLiteral("update PnSub set ") + QString::fromLatin1(column) +
                      QStringLiteral("=?");
        QVariantList values{value};
        if (touch) {
            sql += QStringLiteral(",updatedAt=?");
            values << stamp;
        }
        values << PnSub::id();
        const QSqlQuery query = master().execSql(sql + QStringLiteral(" where id=?"), values);
        // An update that matches no row is no error to the database, so the count is checked;
        // otherwise a missing volume would seem to be saved.
        if (query.numRowsAffected() != 1)
            throw QStringLiteral("the volume row %1 is missing").arg(PnSub::id().toLongLong());
    } catch (const QString &error) {
        // The object never keeps what the file does not hold.
        property.write(this, old);
        if (touch)
            PnSub::setUpdatedAt(oldUpdated);
        if (book)
            book->getCloudStatus(true);
        // The object is already restored at this point. Throwing on lets the surrounding
        // transaction undo its other steps as well.
        if (m_master && inTransaction(m_master->path))
            throw;
        fail("OneSubsection::updateThis:", error);
    }
}

void OneSubsection::setName(const QString &name)
{
    setName(name, true);
}

void OneSubsection::setName(const QString &name, bool touch)
{
    // An unchanged name writes nothing, so the update time does not move and the volume does not
    // appear edited.
    if (PnSub::name() == name)
        return;
    changeColumn("name", name, touch);
}

// Compared as numbers, so null and 0 count as equal. The update time is left alone: a new place in
// the chain does not mark the volume's record as changed.
void OneSubsection::setSubNext(const QVariant &subNext)
{
    if (PnSub::subNext().toLongLong() == subNext.toLongLong())
        return;
    qCDebug(lcBook) << "OneSubsection::setSubNext" << PnSub::name() << PnSub::subNext() << subNext;
    changeColumn("subNext", subNext, false);
}

void OneSubsection::setYunId(const QVariant &yunId)
{
    if (PnSub::yunId().toLongLong() == yunId.toLongLong())
        return;
    changeColumn("yunId", yunId, false);
}

// Touch is false because a new local update time would make the volume look newer than the cloud
// time being stored.
void OneSubsection::setYunUpdatedAt(const QDateTime &time)
{
    if (PnSub::yunUpdatedAt() == time)
        return;
    changeColumn("yunUpdatedAt", time, false);
}

// Stores exactly the time given. With touch the current time would be written to the same column
// as well.
void OneSubsection::setRecordTime(const QDateTime &time)
{
    if (PnSub::updatedAt() == time)
        return;
    changeColumn("updatedAt", time, false);
}
