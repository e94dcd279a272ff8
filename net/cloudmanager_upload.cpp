// The book upload: the book record with its volume and chapter records in one request,
// then the cloud ids written back (pass 1) and the texts the service asks for (pass 2).
#include "net/cloudmanager.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/rowmemento.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/dbutil.h"
#include "net/cloudchanges.h"
#include "net/cloudjobs.h"
#include "net/cloudrecordkeys.h"
#include "net/cloudslices.h"
#include "net/cloudtextcheck.h"
#include "net/cloudutil.h"
#include "net/cloudwindow.h"
#include "net/netlog.h"
#include "net/uploadbook.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QString kCapacityLine = QStringLiteral("\n因容量不足，后续任务已全部终止\n");
constexpr int kCapacityCode = 1000;

int subType(const OneSubsection &volume)
{
    return volume.subType().toInt();
}

// The wire id of a volume: its cloud id, or the fixed ids of the two special volumes.
qint64 wireSubId(const OneSubsection &volume)
{
    switch (subType(volume)) {
    case SubType::Relate:
        return UploadSub::RelateSubId;
    case SubType::Outline:
        return UploadSub::OutlineSubId;
    default:
        return qMax<qint64>(0, volume.yunId().toLongLong());
    }
}

UploadSub volumeRecord(const OneSubsection &volume)
{
    UploadSub record;
    record.setSubId(wireSubId(volume));
    switch (subType(volume)) {
    case SubType::Relate:
        record.setSubName(UploadSub::relateName());
        break;
    case SubType::Outline:
        record.setSubName(UploadSub::outlineName());
        break;
    default:
        record.setSubName(volume.name());
    }
    record.setPosition(volume.id().toLongLong());
    record.setUpdatedAt(volume.updatedAt());
    return record;
}

UploadChap chapterRecord(OneChapter &chapter, qint64 subId)
{
    UploadChap record;
    record.setChapId(qMax<qint64>(0, chapter.yunId().toLongLong()));
    record.setSubId(subId);
    record.setChapName(chapter.name());
    record.setChapLength(chapter.count().toLongLong());
    record.setMd5(chapter.getMd5());
    record.setPosition(chapter.id().toLongLong());
    record.setSelection(chapter.selection().toInt());
    record.setUpdatedAt(chapter.updatedAt());
    record.setTextUpdatedAt(chapter.textUpdatedAt());
    return record;
}

// The book's own keys; the cover only while the cloud does not have this one.
UploadBook bookHead(OneBook &book)
{
    UploadBook record;
    record.setBookId(book.getYunId());
    record.setBookName(book.getBookName());
    record.setProgress(book.getProgress());
    record.setGroup(book.getBookGroup());
    record.setIntroduction(book.getIntroduction());
    record.setUpdatedAt(book.getUpdatedAt());
    const QString imageMd5 = book.getImageMd5();
    if (imageMd5 != book.getImageYunMd5()) {
        const QByteArray cover = book.getBookImageData();
        if (!cover.isEmpty()) {
            record.setBookImg(QString::fromLatin1(cover.toBase64()));
            record.setBookImgMd5(imageMd5);
        }
    }
    return record;
}

void logRecord(const UploadBook &record)
{
    // The record of a long book is half a megabyte: built only when someone reads it.
    if (lcNet().isDebugEnabled())
        qCDebug(lcNet).noquote() << "CloudManager::uploadCloudBook: uploadMsg"
                                 << QString::fromUtf8(record.toJsonText());
}

// Sends the record and waits on the calling job; null reply state when exiting.
std::shared_ptr<CloudJobs::Reply<UploadBook>> sendRecord(const UploadBook &record)
{
    logRecord(record);
    auto reply = std::make_shared<CloudJobs::Reply<UploadBook>>();
    CloudUtil::uploadMsg(record, [reply](const UploadBook &book, bool ok, const QString &message) {
        reply->resolve(book, ok, message);
    });
    if (!reply->wait())
        return nullptr;
    return reply;
}

// The cloud copy's live volumes and chapters as a listing of the book gives them.
CloudManager::CloudLists listsOf(const UploadBook &book)
{
    CloudManager::CloudLists lists;
    for (const UploadSub &sub : book.getUploadSubs()) {
        const qint64 subId = sub.getSubId();
        lists.volumeIds.insert(subId);
        if (subId > 0)
            lists.volumeOrder.append(subId);
        QList<qint64> &order = lists.chapterOrder[subId];
        for (const UploadChap &chap : sub.getUploadChaps()) {
            lists.chapterIds.insert(chap.getChapId());
            order.append(chap.getChapId());
        }
    }
    return lists;
}

// The cloud copy's live volumes and chapters in their order, for an upload that no pull
// went before: what was deleted in the cloud meanwhile is not sent back, and what moved
// there is not moved back. False when the request failed (its message is the book's then)
// or the application exits.
bool cloudLists(const QSharedPointer<OneBook> &book, CloudManager::CloudLists *lists)
{
    auto reply = std::make_shared<CloudJobs::Reply<UploadBook>>();
    CloudUtil::getUserBook(book->getYunId(),
                           [reply](const UploadBook &record, bool ok, const QString &message) {
                               reply->resolve(record, ok, message);
                           });
    if (!reply->wait())
        return false;
    if (!reply->ok) {
        CloudManager::setSyncProgress(book, false, 0, QString(), reply->message);
        return false;
    }
    *lists = listsOf(reply->value);
    return true;
}

// Where the records an upload sends go, for the partial and the whole uploads alike: in each
// list of the book (the ordinary volumes, each volume's chapters) the cloud id of the record
// each sent record follows, 0 for the first place, -1 for a record that keeps the cloud's
// place (its place did not change here). A new or moved record follows the nearest record
// before it here that the cloud holds in that list once the upload lands: one sent in the
// same upload, or one the cloud has there that did not move here since its last sync. One
// moved here and not sent is no such record (the cloud has it elsewhere, or not yet): it
// goes up later after its own predecessor, so the cloud's list comes out as the author's.
// With the cloud's lists, a moved record that already follows there what it follows here
// is not placed again: records the other computer put before it stay there.
class RecordPlaces
{
public:
    // One record of a list as it stands here.
    struct Entry
    {
        qint64 id = 0;        // its cloud id as sent, 0 for a record new to the cloud
        bool changed = false; // placed here since its last sync
        bool sent = true;     // goes in this upload
    };

    // volumes: the book's live volumes, chapters: each one's live chapters (GUI thread).
    RecordPlaces(const CloudManager::CloudLists *cloud,
                 const QList<QSharedPointer<OneSubsection>> &volumes,
                 const QList<QList<QSharedPointer<OneChapter>>> &chapters)
        : m_cloud(cloud)
    {
        if (!cloud)
            return;
        for (const auto &volume : volumes) {
            const qint64 id = volume->yunId().toLongLong();
            if (subType(*volume) == SubType::Normal && id > 0)
                m_volumesHere.insert(id);
        }
        for (const auto &list : chapters) {
            for (const auto &chapter : list) {
                const qint64 id = chapter->yunId().toLongLong();
                if (id > 0)
                    m_chaptersHere.insert(id);
            }
        }
    }

    // The cloud id a volume or chapter record goes with: 0 once the cloud no longer has it
    // (deleted there since the last pull, it goes up as a new record).
    qint64 volumeId(const OneSubsection &volume) const
    {
        const qint64 id = wireSubId(volume);
        return id > 0 && m_cloud && !m_cloud->volumeIds.contains(id) ? 0 : id;
    }
    qint64 chapterId(const OneChapter &chapter) const
    {
        const qint64 id = qMax<qint64>(0, chapter.yunId().toLongLong());
        return id > 0 && m_cloud && !m_cloud->chapterIds.contains(id) ? 0 : id;
    }

    // The places of the ordinary volumes, listed in their order here.
    QList<qint64> volumes(const QList<Entry> &list) const
    {
        return placesAfter(list, m_cloud ? &m_cloud->volumeOrder : nullptr, m_volumesHere);
    }
    // The places of the chapters of the volume sent with that id, listed in their order here.
    QList<qint64> chapters(qint64 subId, const QList<Entry> &list) const
    {
        const QList<qint64> *cloudList = nullptr;
        if (m_cloud && subId != 0) {
            const auto at = m_cloud->chapterOrder.constFind(subId);
            cloudList = at != m_cloud->chapterOrder.cend() ? &*at : &kNoIds;
        }
        return placesAfter(list, cloudList, m_chaptersHere);
    }

private:
    static QList<qint64> placesAfter(const QList<Entry> &list, const QList<qint64> *cloudList,
                                     const QSet<qint64> &knownHere)
    {
        // Each cloud record's predecessor there among the records this computer knows.
        QHash<qint64, qint64> cloudBefore;
        if (cloudList) {
            qint64 previous = 0;
            for (const qint64 id : *cloudList) {
                cloudBefore.insert(id, previous);
                if (knownHere.contains(id))
                    previous = id;
            }
        }
        QList<qint64> places;
        places.reserve(list.size());
        qint64 anchor = 0;
        // The anchor goes to a new place with this upload: what follows it in the cloud now
        // does not follow it there any more.
        bool anchorPlaced = false;
        for (const Entry &entry : list) {
            qint64 place = -1;
            if (entry.id <= 0 || entry.changed) {
                place = anchor;
                const auto before = cloudBefore.constFind(entry.id);
                if (entry.id > 0 && before != cloudBefore.cend() && *before == anchor &&
                    !anchorPlaced)
                    place = -1;
            }
            places.append(entry.sent ? place : -1);
            // The next record may follow this one when the cloud has it in this list after
            // the upload: sent there now, or there already and not moved here since.
            const bool inCloudList = !cloudList || cloudBefore.contains(entry.id);
            const bool held = entry.sent ? place >= 0 || inCloudList : place < 0 && inCloudList;
            if (entry.id > 0 && held) {
                anchor = entry.id;
                anchorPlaced = entry.sent && place >= 0;
            }
        }
        return places;
    }

    static inline const QList<qint64> kNoIds;
    const CloudManager::CloudLists *m_cloud;
    QSet<qint64> m_volumesHere;
    QSet<qint64> m_chaptersHere;
};

// Places the ordinary volume records of a whole upload; the related material and the
// outline have no place.
void placeVolumes(QList<UploadSub> *subs, const QList<bool> &changed, const RecordPlaces &places)
{
    QList<qsizetype> at;
    QList<RecordPlaces::Entry> list;
    for (qsizetype i = 0; i < subs->size(); ++i) {
        const qint64 id = subs->at(i).getSubId();
        if (id == UploadSub::RelateSubId || id == UploadSub::OutlineSubId)
            continue;
        at.append(i);
        list.append({id, changed.at(i), true});
    }
    const QList<qint64> after = places.volumes(list);
    for (qsizetype k = 0; k < at.size(); ++k) {
        if (after.at(k) >= 0)
            (*subs)[at.at(k)].setAfter(after.at(k));
    }
}

// One chapter record of the reply matched to its local chapter.
struct Matched
{
    QSharedPointer<OneSubsection> volume;
    QSharedPointer<OneChapter> chapter;
    UploadChap record;
    QString volumeName;
    int index = 0;
    int count = 0;
};

// Chapters an upload did not send because the cloud text changed too: the caller of a sync
// run offers them as a pull's conflicts; an upload without such a caller (the edit page's,
// the one before closing) says so, and the next pull offers them.
void reportConflicts(const QSharedPointer<OneBook> &book, const QList<ConflictItem> &found,
                     QList<ConflictItem> *conflicts)
{
    for (const ConflictItem &item : found) {
        qCInfo(lcNet) << "CloudManager::runUploadPasses: chapter" << item.cloudChap.getChapId()
                      << "changed in the cloud and here: not sent";
        if (!conflicts)
            CloudManager::appendSyncMessage(
                book, QStringLiteral("● 章节【%1】的云端内容已在其他设备修改，未上传，"
                                     "请拉取后处理冲突\n")
                          .arg(item.chapter->name()));
    }
    if (conflicts)
        *conflicts += found;
}

// Keeps, of a volume's chapter records, those of chapters with changes waiting for upload,
// each under a new volume; false when none is left.
bool keepChangedChapters(const QList<QSharedPointer<OneChapter>> &chapters,
                         QList<UploadChap> *records)
{
    QSet<qint64> changed;
    for (const auto &chapter : chapters) {
        if (CloudChanges::changesWaiting(*chapter))
            changed.insert(chapter->id().toLongLong());
    }
    QList<UploadChap> kept;
    for (UploadChap chap : std::as_const(*records)) {
        if (!changed.contains(chap.getPosition()))
            continue;
        chap.setSubId(0);
        kept.append(chap);
    }
    *records = kept;
    return !kept.isEmpty();
}

} // namespace

bool CloudManager::buildBookRecord(const QSharedPointer<OneBook> &book, UploadBook *record,
                                   const CloudLists *cloud)
{
    // The lists are the model's own, kept in step with the file by every change; they are
    // copied on the GUI thread, where they change, and the records are built on this job.
    QList<QSharedPointer<OneSubsection>> volumes;
    QList<QList<QSharedPointer<OneChapter>>> chapters;
    if (!CloudJobs::onGui([&] {
            volumes = book->getSubsections(false);
            if (const auto outline = book->getOutline())
                volumes.append(outline);
            for (const auto &volume : std::as_const(volumes))
                chapters.append(volume->getChapters(false));
        }))
        return false;
    *record = bookHead(*book);
    // A book new to the cloud is laid out as it is sent; one the cloud has keeps every
    // place that did not change here.
    const bool keepPlaces = book->getYunId() > 0;
    if (keepPlaces)
        record->setKeepPlaces(true);
    const QSet<qint64> *inCloud = cloud ? &cloud->chapterIds : nullptr;
    const RecordPlaces places(cloud, volumes, chapters);
    QList<UploadSub> subs;
    QList<bool> subsChanged;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const OneSubsection &volume = *volumes.at(i);
        // An ordinary volume always goes, the related material and the outline with chapters.
        if (subType(volume) != SubType::Normal && chapters.at(i).isEmpty())
            continue;
        UploadSub sub = volumeRecord(volume);
        QList<UploadChap> records;
        QList<bool> changed;
        records.reserve(chapters.at(i).size());
        for (const auto &chapter : chapters.at(i)) {
            UploadChap chap = chapterRecord(*chapter, sub.getSubId());
            if (inCloud && chap.getChapId() > 0 && !inCloud->contains(chap.getChapId())) {
                // Deleted in the cloud since the last pull, which carries the deletion out
                // here; a chapter changed here outlives it as a new cloud chapter, unless
                // its text never came here (it would go up empty).
                if (!CloudChanges::changesWaiting(*chapter) || !chapter->textUpdatedAt().isValid())
                    continue;
                chap.setChapId(0);
            }
            if (chap.getChapId() <= 0 && CloudManager::leaveOutNewRecord(book, *chapter))
                continue;
            records.append(chap);
            changed.append(CloudChanges::placeChangedHere(*chapter));
        }
        if (cloud && sub.getSubId() > 0 && !cloud->volumeIds.contains(sub.getSubId())) {
            // Deleted in the cloud since the last pull, which carries the deletion out here:
            // it goes up again only as a new volume for the chapters that changed here.
            if (!keepChangedChapters(chapters.at(i), &records))
                continue;
            sub.setSubId(0);
            changed = QList<bool>(records.size(), true);
        }
        if (keepPlaces) {
            QList<RecordPlaces::Entry> list;
            list.reserve(records.size());
            for (qsizetype k = 0; k < records.size(); ++k)
                list.append({records.at(k).getChapId(), changed.at(k), true});
            const QList<qint64> after = places.chapters(sub.getSubId(), list);
            for (qsizetype k = 0; k < records.size(); ++k) {
                if (after.at(k) >= 0)
                    records[k].setAfter(after.at(k));
            }
        }
        sub.setUploadChaps(records);
        subs.append(sub);
        subsChanged.append(CloudChanges::placeChangedHere(volume) || sub.getSubId() == 0);
    }
    if (keepPlaces)
        placeVolumes(&subs, subsChanged, places);
    record->setUploadSubs(subs);
    return true;
}

void CloudManager::uploadBook(QSharedPointer<OneBook> book, BookDone done)
{
    if (!book || Utils::isExiting()) {
        if (done)
            done(book);
        return;
    }
    CloudJobs::startInTurn(book.data(), [book, done] {
        UploadBook record;
        if (!refuseSync(book, QStringLiteral("上传云端")) && buildUploadRecord(book, &record))
            uploadNow(book, record);
        if (done)
            done(book);
    });
}

bool CloudManager::buildUploadRecord(const QSharedPointer<OneBook> &book, UploadBook *record)
{
    if (book->getYunId() < 1)
        return buildBookRecord(book, record);
    CloudLists cloud;
    return cloudLists(book, &cloud) && buildBookRecord(book, record, &cloud);
}

namespace {

// The times an upload sent, by local id: the service takes a time too far past its clock as
// its now, and a time it answers earlier than the one sent is the record's time from then on.
struct SentTimes
{
    QHash<qint64, QDateTime> volumes;
    QHash<qint64, QDateTime> chapters;
    QHash<qint64, QDateTime> texts;

    static SentTimes of(const UploadBook &record)
    {
        SentTimes times;
        for (const UploadSub &sub : record.getUploadSubs()) {
            times.volumes.insert(sub.getPosition(), sub.getUpdatedAt());
            for (const UploadChap &chap : sub.getUploadChaps()) {
                times.chapters.insert(chap.getPosition(), chap.getUpdatedAt());
                times.texts.insert(chap.getPosition(), chap.getTextUpdatedAt());
            }
        }
        return times;
    }
    QDateTime text(OneChapter &chapter) const { return texts.value(chapter.id().toLongLong()); }
};

// The answer's time where the service bounded the time sent (a clock here running ahead) and
// the record still has the time sent; else invalid. Kept ahead, the record would look changed
// here for ever, and every later upload would send its old state over the other computers'
// later changes. A record changed again meanwhile keeps its own time: that change waits.
QDateTime boundedBy(const QDateTime &local, const QDateTime &sent, const QDateTime &answer)
{
    if (!sent.isValid() || !answer.isValid() || !local.isValid())
        return QDateTime();
    const qint64 sentMs = sent.toMSecsSinceEpoch();
    if (answer.toMSecsSinceEpoch() >= sentMs || local.toMSecsSinceEpoch() != sentMs)
        return QDateTime();
    return answer;
}

void settleBookTime(OneBook &book, const UploadBook &sent, const UploadBook &reply)
{
    const QDateTime time =
        boundedBy(book.getUpdatedAt(), sent.getUpdatedAt(), reply.getUpdatedAt());
    if (time.isValid())
        book.setUpdatedAt(time);
}

void settleVolumeTime(OneSubsection &volume, const SentTimes &sent, const UploadSub &reply)
{
    const QDateTime time = boundedBy(volume.updatedAt(), sent.volumes.value(reply.getPosition()),
                                     reply.getUpdatedAt());
    if (time.isValid())
        volume.setRecordTime(time);
}

void settleChapterTime(OneChapter &chapter, const SentTimes &sent, const UploadChap &reply)
{
    const QDateTime time = boundedBy(chapter.updatedAt(), sent.chapters.value(reply.getPosition()),
                                     reply.getUpdatedAt());
    if (time.isValid())
        chapter.setRecordTime(time);
}

void settleTextTime(OneChapter &chapter, const QDateTime &sent, const QDateTime &answer)
{
    const QDateTime time = boundedBy(chapter.textUpdatedAt(), sent, answer);
    if (time.isValid())
        chapter.setTextUpdatedAt(time);
}

} // namespace

void CloudManager::uploadNow(const QSharedPointer<OneBook> &book, const UploadBook &record,
                             QList<ConflictItem> *conflicts)
{
    // The new records go with their keys: sent again after a lost answer, they are not
    // made twice.
    UploadBook keyed = record;
    if (!CloudRecordKeys::stamp(book, &keyed))
        return;
    const auto reply = sendRecord(keyed);
    if (!reply)
        return;
    if (!reply->ok) {
        setSyncProgress(book, false, 0, QString(), reply->message);
        return;
    }
    book->setYunId(reply->value.getBookId());
    book->setYunUpdatedAt(reply->value.getUpdatedAt());
    settleBookTime(*book, record, reply->value);
    runUploadPasses(book, record, reply->value, conflicts);
}

namespace {

// The record of a partial upload of the chosen chapters with the volumes that hold them.
// Chapters and volumes that are not sent place nothing that is: a record goes after the
// nearest one before it here that the cloud holds (see RecordPlaces).
bool buildChosenRecord(const QSharedPointer<OneBook> &book,
                       const QList<QSharedPointer<OneChapter>> &chapters,
                       const CloudManager::CloudLists *cloud, UploadBook *out)
{
    return CloudJobs::onGui([&] {
        UploadBook &record = *out;
        record = bookHead(*book);
        // Only what changed here is placed: a mended chapter keeps the cloud's place, and
        // chapters here that are not sent, or there that this computer does not know, shift
        // nothing.
        const bool keepPlaces = book->getYunId() > 0;
        if (keepPlaces)
            record.setKeepPlaces(true);
        const QList<QSharedPointer<OneSubsection>> &bookVolumes = book->getSubsections(false);
        QList<QSharedPointer<OneSubsection>> lists = bookVolumes;
        if (const auto outline = book->getOutline())
            lists.append(outline);
        QList<QList<QSharedPointer<OneChapter>>> bookChapters;
        for (const auto &volume : std::as_const(lists))
            bookChapters.append(volume->getChapters(false));
        const RecordPlaces places(cloud, lists, bookChapters);

        // The chosen chapters that go, with their volumes. Only live chapters go: one in the
        // recycle bin would come back as a new, empty cloud chapter, and its answer would
        // match nothing here.
        QList<QPair<QSharedPointer<OneSubsection>, QSharedPointer<OneChapter>>> sent;
        QSet<const OneChapter *> sentChapters;
        QSet<const OneSubsection *> sentVolumes;
        for (const auto &chapter : chapters) {
            const auto volume = chapter ? chapter->getSubsection().toStrongRef() : nullptr;
            if (!volume || !volume->getChapters(false).contains(chapter) ||
                chapter->isDelete().toInt() == 1 || sentChapters.contains(chapter.data()))
                continue;
            if (places.chapterId(*chapter) <= 0 && CloudManager::leaveOutNewRecord(book, *chapter))
                continue;
            sent.append({volume, chapter});
            sentChapters.insert(chapter.data());
            sentVolumes.insert(volume.data());
        }

        // The places of the volumes that go, worked out over every ordinary volume here.
        QHash<const OneSubsection *, qint64> volumePlaces;
        {
            QList<const OneSubsection *> ordinary;
            QList<RecordPlaces::Entry> list;
            for (const auto &volume : bookVolumes) {
                if (subType(*volume) != SubType::Normal)
                    continue;
                const qint64 id = places.volumeId(*volume);
                ordinary.append(volume.data());
                list.append({id, CloudChanges::placeChangedHere(*volume),
                             sentVolumes.contains(volume.data())});
            }
            const QList<qint64> after = places.volumes(list);
            for (qsizetype i = 0; i < ordinary.size(); ++i)
                volumePlaces.insert(ordinary.at(i), after.at(i));
        }
        // The places of the chapters that go, worked out once per volume over its chapters.
        QHash<const OneChapter *, qint64> chapterPlaces;
        {
            for (qsizetype v = 0; v < lists.size(); ++v) {
                const OneSubsection &volume = *lists.at(v);
                if (!sentVolumes.contains(&volume))
                    continue;
                const qint64 subId = places.volumeId(volume);
                const QList<QSharedPointer<OneChapter>> &live = bookChapters.at(v);
                QList<RecordPlaces::Entry> list;
                for (const auto &c : live) {
                    // A volume new to the cloud gets every chapter it holds here placed.
                    list.append({places.chapterId(*c),
                                 subId == 0 || CloudChanges::placeChangedHere(*c),
                                 sentChapters.contains(c.data())});
                }
                const QList<qint64> after = places.chapters(subId, list);
                for (qsizetype i = 0; i < live.size(); ++i)
                    chapterPlaces.insert(live.at(i).data(), after.at(i));
            }
        }

        // Records in the book's order, whatever order the chapters were chosen in (the edit
        // page lists its newest tab first): records sent after one same record keep the
        // order they arrive in.
        QList<QPair<qsizetype, qint64>> order; // (place in the book, volume id)
        QHash<qint64, UploadSub> volumes;
        QHash<qint64, QList<QPair<qsizetype, UploadChap>>> records;
        for (const auto &[volume, chapter] : std::as_const(sent)) {
            const qsizetype at = volume->getChapters(false).indexOf(chapter);
            const qint64 id = volume->id().toLongLong();
            if (!volumes.contains(id)) {
                UploadSub sub = volumeRecord(*volume);
                sub.setSubId(places.volumeId(*volume));
                const qint64 after = volumePlaces.value(volume.data(), -1);
                if (after >= 0)
                    sub.setAfter(after);
                volumes.insert(id, sub);
                // The outline goes after the volumes, as in a whole upload.
                const qsizetype place = bookVolumes.indexOf(volume);
                order.append({place < 0 ? bookVolumes.size() : place, id});
            }
            UploadChap chap = chapterRecord(*chapter, volumes.value(id).getSubId());
            chap.setChapId(places.chapterId(*chapter));
            const qint64 after = chapterPlaces.value(chapter.data(), -1);
            if (after >= 0)
                chap.setAfter(after);
            records[id].append({at, chap});
        }
        const auto byPlace = [](const auto &x, const auto &y) { return x.first < y.first; };
        std::stable_sort(order.begin(), order.end(), byPlace);
        QList<UploadSub> list;
        for (const auto &[place, id] : std::as_const(order)) {
            Q_UNUSED(place)
            QList<QPair<qsizetype, UploadChap>> placed = records.value(id);
            std::stable_sort(placed.begin(), placed.end(), byPlace);
            QList<UploadChap> chaps;
            chaps.reserve(placed.size());
            for (const auto &item : std::as_const(placed))
                chaps.append(item.second);
            UploadSub sub = volumes.value(id);
            sub.setUploadChaps(chaps);
            list.append(sub);
        }
        record.setUploadSubs(list);
    });
}

} // namespace

void CloudManager::uploadCloudBook(QSharedPointer<OneBook> book,
                                   const QList<QSharedPointer<OneChapter>> &chapters, BookDone done)
{
    if (!book || Utils::isExiting() || refuseSync(book, QStringLiteral("上传当前章节"))) {
        if (done)
            done(book);
        return;
    }
    beginSync(book, QStringLiteral("上传当前章节"), QStringLiteral("同步云端"));

    const auto send = [book, chapters, done](const CloudLists *cloud) {
        UploadBook record;
        if (!buildChosenRecord(book, chapters, cloud, &record) ||
            !CloudRecordKeys::stamp(book, &record)) {
            if (done)
                done(book);
            return;
        }
        logRecord(record);
        CloudUtil::uploadMsg(
            record, [book, record, done](const UploadBook &reply, bool ok, const QString &message) {
                if (!ok) {
                    setSyncProgress(book, false, 0, QString(), message);
                    if (done)
                        done(book);
                    return;
                }
                book->setYunId(reply.getBookId());
                book->setYunUpdatedAt(reply.getUpdatedAt());
                settleBookTime(*book, record, reply);
                uploadBookChapters(book, record, reply, done);
            });
    };
    // What is sent goes after records the cloud holds, and a volume the cloud deleted
    // meanwhile comes back in its place: the cloud's lists are asked for first.
    if (book->getYunId() < 1) {
        send(nullptr);
        return;
    }
    CloudUtil::getUserBook(book->getYunId(), [book, done, send](const UploadBook &reply, bool ok,
                                                                const QString &message) {
        if (!ok) {
            setSyncProgress(book, false, 0, QString(), message);
            if (done)
                done(book);
            return;
        }
        const CloudLists cloud = listsOf(reply);
        send(&cloud);
    });
}

void CloudManager::uploadBookChapters(QSharedPointer<OneBook> book, const UploadBook &sent,
                                      const UploadBook &reply, BookDone done)
{
    CloudJobs::startInTurn(book.data(), [book, sent, reply, done] {
        runUploadPasses(book, sent, reply);
        if (done)
            done(book);
    });
}

void CloudManager::runUploadPasses(const QSharedPointer<OneBook> &book, const UploadBook &sent,
                                   const UploadBook &reply, QList<ConflictItem> *conflicts)
{
    const QList<UploadSub> volumes = reply.getUploadSubs();
    const SentTimes sentTimes = SentTimes::of(sent);

    // Pass 1: the cloud ids. A record that matches nothing local is reported, and its
    // chapters are then not sent: their ids could not be written.
    QList<Matched> matched;
    for (const UploadSub &sub : volumes) {
        if (Utils::isExiting())
            return;
        QSharedPointer<OneSubsection> volume;
        QHash<qint64, QSharedPointer<OneChapter>> byId;
        if (!CloudJobs::onGui([&] {
                volume = book->getSubsectionById(sub.getPosition());
                if (!volume) {
                    appendSyncMessage(book,
                                      QStringLiteral("● 上传分卷【%1】回传唯一标识【ID=%2】错误\n")
                                          .arg(sub.getSubName())
                                          .arg(sub.getPosition()));
                    return;
                }
                RowMemento memento;
                memento.keep(volume);
                try {
                    DBUtil::transaction(book->getMaster()->path, [&] {
                        volume->setYunId(sub.getSubId());
                        volume->setYunUpdatedAt(sub.getUpdatedAt());
                        settleVolumeTime(*volume, sentTimes, sub);
                    });
                } catch (const QString &error) {
                    memento.restore();
                    appendSyncMessage(
                        book,
                        QStringLiteral("● 上传分卷【%1】失败，%2\n").arg(volume->name(), error));
                }
                for (const auto &chapter : volume->getChapters(false))
                    byId.insert(chapter->id().toLongLong(), chapter);
            }))
            return;
        if (!volume)
            continue;
        const QString volumeName = volume->name();
        const QList<UploadChap> chapters = sub.getUploadChaps();
        const int m = int(chapters.size());
        const bool finished = CloudSlices::run(
            book, m,
            [&](int k, CloudSlices::Slice &slice) {
                const UploadChap &c = chapters.at(k);
                reportProgress(book, float(k + 1) / float(m), QStringLiteral("同步章节信息..."));
                const QSharedPointer<OneChapter> chapter = byId.value(c.getPosition());
                if (!chapter) {
                    appendSyncMessage(book,
                                      QStringLiteral("● 上传章节【%1】回传唯一标识【ID=%2】错误\n")
                                          .arg(c.getChapName())
                                          .arg(c.getPosition()));
                    return;
                }
                slice.memento.keep(chapter);
                chapter->setYunId(c.getChapId());
                // The text state waits for the decision of pass 2: a text the service
                // turns away is not synced.
                if (!c.canUpload())
                    chapter->setYunUpdatedAt(c.getUpdatedAt());
                matched.append(Matched{volume, chapter, c, volumeName, k, m});
            },
            [&](const QString &error) {
                appendSyncMessage(
                    book, QStringLiteral("● 上传分卷【%1】失败，%2\n").arg(volumeName, error));
            });
        if (!finished)
            return;
    }

    // Pass 2: the texts, only while the job has no failure so far.
    if (!book->getSyncState().snapshot().message.isEmpty()) {
        setSyncProgress(book, false, 0, QString(), QString());
        return;
    }
    // The cloud state of every record. The answer carries the cloud's text state as it is
    // now: a text is sent only over the cloud text this computer last synced, and a
    // chapter whose text goes up gets its text state only from the answer to that upload,
    // so a failed upload never looks synced.
    QList<Matched> uploads;
    QList<ConflictItem> found;
    const bool recorded = CloudSlices::run(
        book, int(matched.size()),
        [&](int i, CloudSlices::Slice &slice) {
            const Matched &item = matched.at(i);
            slice.memento.keep(item.chapter);
            item.chapter->setYunUpdatedAt(item.record.getUpdatedAt());
            settleChapterTime(*item.chapter, sentTimes, item.record);
            switch (uploadChoice(ChapterTextState::of(*item.chapter), item.record)) {
            case UploadChoice::Send:
                uploads.append(item);
                break;
            case UploadChoice::Record:
                item.chapter->setYunMd5(item.record.getMd5());
                item.chapter->setYunTextUpdatedAt(item.record.getTextUpdatedAt());
                settleTextTime(*item.chapter, sentTimes.text(*item.chapter),
                               item.record.getTextUpdatedAt());
                break;
            case UploadChoice::Conflict:
                found.append(ConflictItem{item.chapter, item.record});
                break;
            case UploadChoice::Leave:
                break;
            }
        },
        [&](const QString &error) {
            appendSyncMessage(book,
                              QStringLiteral("● 上传章节【%1】失败，%2\n").arg(QString(), error));
        });
    if (!recorded)
        return;
    reportConflicts(book, found, conflicts);
    // The records are the cloud's now: their marks of a move here have done their work.
    CloudJobs::onGui([&] { book->settlePlaceMarks(); });

    // The cloud state of the sent texts is written a batch at a time, in one transaction.
    QList<QPair<Matched, UploadChap>> texts;
    // The text time each text went up with, by its place in uploads.
    QList<QDateTime> textTimes(uploads.size());
    QList<QDateTime> sentTextTimes;
    const auto flush = [&] {
        if (texts.isEmpty())
            return;
        RowMemento memento;
        for (const auto &done : std::as_const(texts))
            memento.keep(done.first.chapter);
        try {
            DBUtil::transaction(book->getMaster()->path, [&] {
                for (qsizetype k = 0; k < texts.size(); ++k) {
                    const auto &done = texts.at(k);
                    done.first.chapter->setYunMd5(done.second.getMd5());
                    done.first.chapter->setYunTextUpdatedAt(done.second.getTextUpdatedAt());
                    settleTextTime(*done.first.chapter, sentTextTimes.at(k),
                                   done.second.getTextUpdatedAt());
                }
            });
        } catch (const QString &error) {
            // The texts are in the cloud; the chapters keep waiting and go up again.
            memento.restore();
            for (const auto &done : std::as_const(texts))
                appendSyncMessage(book, QStringLiteral("● 上传章节【%1】失败，%2\n")
                                            .arg(done.first.chapter->name(), error));
        }
        texts.clear();
        sentTextTimes.clear();
    };
    // A few texts on their way at once; the answers are taken in the order sent. After a
    // capacity stop nothing more is sent, and the texts already sent are still recorded.
    using Window = CloudWindow<UploadChap>;
    Window::run(
        int(uploads.size()), Window::DefaultWidth,
        [&](int i, const std::shared_ptr<Window::Reply> &answer) {
            const Matched &item = uploads.at(i);
            reportProgress(
                book, float(item.index + 1) / float(item.count),
                QStringLiteral("【%1】%2").arg(item.volumeName, item.record.getChapName()));
            textTimes[i] = item.chapter->textUpdatedAt();
            uploadChapter(item.record, item.chapter,
                          [answer](const UploadChap &chap, bool ok, const QString &message) {
                              answer->resolve(chap, ok, message);
                          });
        },
        [&](int i, Window::Reply &answer) {
            const Matched &item = uploads.at(i);
            const bool aborted = book->getSyncState().snapshot().abort;
            const bool full =
                JsonEntity::toInt(answer.value.getJson().value(QStringLiteral("code"))) ==
                kCapacityCode;
            if (answer.ok) {
                texts.append({item, answer.value});
                sentTextTimes.append(textTimes.at(i));
                if (texts.size() >= 50)
                    flush();
            } else if (!(aborted && full)) {
                // A text sent beside the one that hit the limit is told the same: the
                // capacity line already says why it waits.
                appendSyncMessage(book, QStringLiteral("● 上传章节【%1】失败，%2\n")
                                            .arg(item.chapter->name(), answer.message));
                if (full) {
                    book->getSyncState().setAbort(true);
                    appendSyncMessage(book, kCapacityLine);
                }
            }
            return !book->getSyncState().snapshot().abort;
        });
    flush();
    if (Utils::isExiting())
        return;
    // The abort flag stays for the readers of this last announcement.
    BookSyncState &state = book->getSyncState();
    const bool aborted = state.snapshot().abort;
    state.setProgress(0, state.snapshot().text);
    state.setRunning(false);
    state.setAbort(aborted);
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
}
