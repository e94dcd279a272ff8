// The sync run of one book: its pull stage (book record, cover, the reconciliation of
// volumes and chapters, chapter texts) and, after it, the upload stage.
#include "net/cloudmanager.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/openeditors.h"
#include "book/pulledtext.h"
#include "book/rowmemento.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/abstractdao.h"
#include "db/cloudkeytable.h"
#include "db/dbutil.h"
#include "net/cloudchanges.h"
#include "net/cloudjobs.h"
#include "net/cloudrecordkeys.h"
#include "net/cloudslices.h"
#include "net/cloudtextcheck.h"
#include "net/cloudutil.h"
#include "net/cloudwindow.h"
#include "net/deletionrecords.h"
#include "net/deletiontexts.h"
#include "net/netlog.h"
#include "net/uploadbook.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QThread>

namespace {

const QString kDecodeFailed = QStringLiteral("解密数据失败");
const QString kWriteFailed = QStringLiteral("写入章节失败");

CloudManager::RecycleCheck &recycleCheck()
{
    static CloudManager::RecycleCheck check = [](const QSharedPointer<OneBook> &book, int count,
                                                 int total) {
        QWidget *parent = QApplication::activeWindow();
        BaseDialog *dialog = DialogUtil::createBaseDialog(
            parent, QStringLiteral("云端章节已删除"),
            QStringLiteral("书籍《%1》在云端共有%2个章节，其中%3个已不在云端。\n"
                           "是否将这%3个本地章节移入回收站？")
                .arg(book->getBookName())
                .arg(total)
                .arg(count),
            true, true, false, 0, false, QString(), 1, 32767);
        dialog->setTextFormat(Qt::PlainText);
        const QPointer<BaseDialog> guard(dialog);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        delete guard.data();
        return accepted && !Utils::isExiting();
    };
    return check;
}

// Stores what the open editors of the book hold unsaved, waiting on this job; false when
// the application exits first.
bool storeUnsavedText(const QSharedPointer<OneBook> &book)
{
    std::function<void()> stored;
    if (!CloudJobs::onGui([&] { stored = OpenEditors::storeUnsavedText(book); }))
        return false;
    if (stored)
        stored();
    return !Utils::isExiting();
}

using TextFetch = CloudManager::TextFetch;

// The working tables of one reconciliation, built at its start and not changed by it.
struct Tables
{
    QHash<qint64, QSharedPointer<OneSubsection>> volumesByCloudId;
    // Every live chapter of the book with a cloud id, whatever its volume: the outline's and
    // the related material's too, which the pull would otherwise create again each time.
    QHash<qint64, QSharedPointer<OneChapter>> chaptersByCloudId;
    QList<qint64> unmatchedOrder;
    QSet<qint64> unmatched;
    // Chapters and volumes out of the book (in the recycle bin, or purged from it) that still
    // carry a cloud id: their cloud deletion was not confirmed (CloudDeletions). By cloud id.
    QHash<qint64, CloudDeletions::Link> deletedHere;
    QHash<qint64, CloudDeletions::Link> volumesDeletedHere;
    // Live records by the key their uploads send: a cloud record with that key that is not
    // known here by its id is theirs (the upload's answer was lost, after the record was
    // new or after the other computer deleted its cloud record), not one to make here.
    QHash<QString, QSharedPointer<OneSubsection>> volumesByKey;
    QHash<QString, QSharedPointer<OneChapter>> chaptersByKey;
    // Chapter rows out of the book without a cloud id, by their keys: a cloud record with one
    // of them was made by an upload whose answer was lost, and the author deleted it since.
    QHash<QString, qint64> binnedByKey;
};

void keyRecords(OneBook &book, const QList<QSharedPointer<OneSubsection>> &volumes, Tables *t)
{
    const CloudRecordKeys::Keys keys = CloudRecordKeys::Keys::of(book, false);
    for (const auto &volume : volumes) {
        if (volume->subType().toInt() == SubType::Normal) {
            const QString key = keys.volume(volume->id().toLongLong());
            if (!key.isEmpty())
                t->volumesByKey.insert(key, volume);
        }
        for (const auto &chapter : volume->getChapters(false)) {
            const QString key = keys.chapter(chapter->id().toLongLong());
            if (!key.isEmpty())
                t->chaptersByKey.insert(key, chapter);
        }
    }
}

Tables buildTables(OneBook &book)
{
    Tables t;
    QList<QSharedPointer<OneSubsection>> volumes = book.getSubsections(false);
    if (const auto outline = book.getOutline())
        volumes.append(outline);
    for (const auto &volume : std::as_const(volumes)) {
        const qint64 yunId = volume->yunId().toLongLong();
        if (yunId > 0 && volume->subType().toInt() == SubType::Normal)
            t.volumesByCloudId.insert(yunId, volume);
        for (const auto &chapter : volume->getChapters(false)) {
            const qint64 chapId = chapter->yunId().toLongLong();
            if (chapId <= 0 || t.chaptersByCloudId.contains(chapId))
                continue;
            t.chaptersByCloudId.insert(chapId, chapter);
            t.unmatchedOrder.append(chapId);
            t.unmatched.insert(chapId);
        }
    }
    keyRecords(book, volumes, &t);
    try {
        const QString &path = book.getMaster()->path;
        for (const CloudDeletions::Link &link :
             CloudDeletions::waiting(path, CloudDeletions::Kind::Chapter))
            t.deletedHere.insert(link.cloudId, link);
        for (const CloudDeletions::Link &link :
             CloudDeletions::waiting(path, CloudDeletions::Kind::Volume))
            t.volumesDeletedHere.insert(link.cloudId, link);
        for (const CloudDeletions::Link &link : CloudDeletions::unheardChapters(path))
            t.binnedByKey.insert(link.key, link.rowId);
    } catch (const QString &error) {
        // Without them a lost cloud deletion brings its record back: nothing is lost.
        qCWarning(lcNet).noquote() << "downloadBookChapters: recycle bin:" << error;
    }
    return t;
}

// The places of one pull. Every record that did not change here takes the cloud's place;
// one that changed here (or that the cloud never had) stays right after the record before
// it here, wherever that one goes; the chains are built once, from the cloud's lists.
class Arrangement
{
public:
    // The order before the pull, in which each record's predecessor here is found.
    void remember(OneBook &book)
    {
        m_volumesBefore = book.getSubsections(false);
        QList<QSharedPointer<OneSubsection>> lists = m_volumesBefore;
        if (const auto outline = book.getOutline())
            lists.append(outline);
        for (const auto &list : std::as_const(lists))
            m_chaptersBefore.insert(list.data(), list->getChapters(false));
    }

    // A volume as the cloud lists it, in the cloud's order.
    void cloudVolume(const QSharedPointer<OneSubsection> &volume) { m_cloudVolumes.append(volume); }

    // A chapter that takes the cloud's place in this volume, in the cloud's order.
    void cloudChapter(const QSharedPointer<OneSubsection> &volume,
                      const QSharedPointer<OneChapter> &chapter)
    {
        m_cloudChapters[volume.data()].append(chapter);
    }

    // Puts every list in its new order in memory and writes the links in one transaction.
    void layOut(OneBook &book)
    {
        QList<QSharedPointer<OneSubsection>> lists = book.getSubsections(false);
        if (const auto outline = book.getOutline())
            lists.append(outline);
        for (const auto &list : std::as_const(lists)) {
            QList<QSharedPointer<OneChapter>> &chapters = list->getChapters(false);
            const auto order = arranged(chapters, m_cloudChapters.value(list.data()),
                                        m_chaptersBefore.value(list.data()));
            if (order != chapters)
                chapters = order;
        }
        QList<QSharedPointer<OneSubsection>> &volumes = book.getSubsections(false);
        QList<QSharedPointer<OneSubsection>> related;
        QList<QSharedPointer<OneSubsection>> ordinary;
        for (const auto &volume : std::as_const(volumes))
            (volume->subType().toInt() == SubType::Normal ? ordinary : related).append(volume);
        QList<QSharedPointer<OneSubsection>> fromCloud;
        for (const auto &volume : std::as_const(m_cloudVolumes)) {
            if (volume->subType().toInt() == SubType::Normal &&
                !CloudChanges::placeChangedHere(*volume))
                fromCloud.append(volume);
        }
        const auto order = related + arranged(ordinary, fromCloud, m_volumesBefore);
        if (order != volumes)
            volumes = order;
        book.resetNextIds();
    }

private:
    // The records of one list: those the cloud placed in its order, each followed by the
    // records of the list that were after it here and are not the cloud's to place.
    template <typename T>
    static QList<QSharedPointer<T>> arranged(const QList<QSharedPointer<T>> &current,
                                             const QList<QSharedPointer<T>> &fromCloud,
                                             const QList<QSharedPointer<T>> &before)
    {
        const QSet<const T *> here = pointers(current);
        QList<QSharedPointer<T>> cloud;
        QSet<const T *> placed;
        for (const auto &item : fromCloud) {
            if (here.contains(item.data()) && !placed.contains(item.data())) {
                cloud.append(item);
                placed.insert(item.data());
            }
        }
        QList<QSharedPointer<T>> first;
        QHash<const T *, QList<QSharedPointer<T>>> following;
        QSet<const T *> kept;
        const T *previous = nullptr;
        for (const auto &item : before) {
            if (placed.contains(item.data())) {
                previous = item.data();
            } else if (here.contains(item.data()) && !kept.contains(item.data())) {
                (previous ? following[previous] : first).append(item);
                kept.insert(item.data());
            }
        }
        QList<QSharedPointer<T>> order = first;
        order.reserve(current.size());
        for (const auto &item : std::as_const(cloud)) {
            order.append(item);
            order += following.value(item.data());
        }
        // Records this list did not have before and the cloud does not place: as they are.
        for (const auto &item : current) {
            if (!placed.contains(item.data()) && !kept.contains(item.data()))
                order.append(item);
        }
        return order;
    }

    template <typename T> static QSet<const T *> pointers(const QList<QSharedPointer<T>> &list)
    {
        QSet<const T *> set;
        set.reserve(list.size());
        for (const auto &item : list)
            set.insert(item.data());
        return set;
    }

    QList<QSharedPointer<OneSubsection>> m_volumesBefore;
    QHash<const OneSubsection *, QList<QSharedPointer<OneChapter>>> m_chaptersBefore;
    QList<QSharedPointer<OneSubsection>> m_cloudVolumes;
    QHash<const OneSubsection *, QList<QSharedPointer<OneChapter>>> m_cloudChapters;
};

// The UTF-8 text of a decoded cloud text; null when the bytes are not UTF-8.
QString utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return text.isNull() ? QStringLiteral("") : text;
}

// The text decision for one chapter of the cloud list (L local, C cloud). Runs on the GUI
// thread inside a slice; a text to fetch is queued, a conflict collected, nothing else sent.
void decideText(const QSharedPointer<OneChapter> &local, const UploadChap &c, bool fullPull,
                QList<TextFetch> &texts, QList<ConflictItem> &conflicts)
{
    const QDateTime cloudTime = c.getTextUpdatedAt();
    if (!local->textUpdatedAt().isValid()) {
        // Never pulled: the record's figures now, the text in a full pull only.
        local->setSelection(c.getSelection());
        local->setCount(c.getChapLength());
        local->setYunTextUpdatedAt(cloudTime);
        local->setYunMd5(c.getMd5());
        if (cloudHasText(c)) {
            if (fullPull)
                texts.append({local, c, local->getMd5()});
        } else if (!cloudTextNeverSent(c)) {
            // An empty cloud text has come with its record: the chapter holds it. (One whose
            // text never reached the cloud has no text time: nothing came.)
            local->setTextUpdatedAt(cloudTime);
        }
        return;
    }
    const QString md5 = local->getMd5();
    if (md5 == c.getMd5()) {
        if (local->textUpdatedAt() < cloudTime) {
            local->setSelection(c.getSelection());
            local->setCount(c.getChapLength());
            local->setTextUpdatedAt(cloudTime);
        }
        local->setYunTextUpdatedAt(cloudTime);
        local->setYunMd5(c.getMd5());
        return;
    }
    // What changed since the last sync: the local text when its digest is not the one the
    // cloud had then, the cloud text when it is another than the one seen then (the upload
    // decides from the same test).
    const ChapterTextState state = ChapterTextState::of(*local);
    const bool localChanged = state.changedLocally();
    const bool cloudChanged = cloudTextChangedSince(state, c);
    if (cloudChanged && (localChanged || cloudTime < local->textUpdatedAt())) {
        conflicts.append(ConflictItem{local, c});
        return;
    }
    if (!localChanged && (cloudChanged || local->textUpdatedAt() < cloudTime)) {
        // The cloud state is recorded once the text is stored.
        texts.append({local, c, md5});
        return;
    }
    // The local text is newer (or the cloud's did not change): it goes up next time.
    local->setYunTextUpdatedAt(cloudTime);
    local->setYunMd5(c.getMd5());
}

// A cloud text fetched and checked, waiting to be stored.
struct FetchedText
{
    QSharedPointer<OneChapter> chapter;
    UploadChap cloud;
    QString text;
    QString seenMd5;
};

void reportTextFailure(const QSharedPointer<OneBook> &book, const UploadChap &c,
                       const QString &failure)
{
    qCWarning(lcNet).noquote() << "CloudManager::fetchChapterText:" << c.getChapId() << failure;
    CloudManager::appendSyncMessage(
        book, QStringLiteral("● 拉取章节【%1】失败，%2\n").arg(c.getChapName(), failure));
}

// The text a fetch answered for the cloud record c; null, with the reason in failure,
// for a failed request, an answer that does not decode, or an empty answer for a chapter
// whose record says it has a text (it would empty the local chapter).
QString answeredText(const UploadChap &c, const CloudJobs::Reply<QString> &reply, QString *failure)
{
    if (!reply.ok) {
        *failure = reply.message;
        return QString();
    }
    QString text = QStringLiteral("");
    if (!reply.value.isEmpty()) {
        const QByteArray bytes = CloudManager::decodeChapterText(reply.value);
        text = bytes.isNull() ? QString() : utf8Text(bytes);
    }
    if (text.isNull() || (text.isEmpty() && cloudHasText(c))) {
        *failure = kDecodeFailed;
        return QString();
    }
    return text;
}

// Checks one fetched cloud text on the job's thread. False (with the failure line
// written) when there is nothing to store.
bool checkChapterText(const QSharedPointer<OneBook> &book, const TextFetch &task,
                      const CloudJobs::Reply<QString> &reply, FetchedText *fetched)
{
    const UploadChap &c = task.cloud;
    QString failure;
    const QString text = answeredText(c, reply, &failure);
    if (text.isNull()) {
        reportTextFailure(book, c, failure);
        return false;
    }
    *fetched = FetchedText{task.chapter, c, text, task.seenMd5};
    return true;
}

enum class Store
{
    Stored,
    ChangedLocally,
    Failed
};

// Stores one text: the replaced one becomes a version, and the cloud state is written
// only once the text is in the file. A local text saved since the decision is left alone:
// the file's digest is read under the write lock that the save takes too.
Store storeText(const QSharedPointer<OneBook> &book, const FetchedText &item)
{
    Store outcome = Store::Failed;
    // The text's digest and time go on the object with the write; a write that is not
    // committed after all (a full disk) takes them back, so that a text not stored is
    // still one that has not come, fetched again by the next pull.
    RowMemento memento;
    memento.keep(item.chapter);
    try {
        DBUtil::transaction(book->getMaster()->path, [&] {
            QSqlQuery row = book->getMaster()->execSql(
                QStringLiteral("select md5 from PnChapter where id = ?"), {item.chapter->id()});
            if (!row.next())
                throw QStringLiteral("the chapter row %1 is missing")
                    .arg(item.chapter->id().toLongLong());
            const QString fileMd5 = row.value(0).toString();
            if (fileMd5 != item.seenMd5 && !(fileMd5.isEmpty() && item.seenMd5.isEmpty())) {
                outcome = Store::ChangedLocally;
                return;
            }
            if (!PulledText::store(item.chapter, item.text, item.cloud.getChapLength(),
                                   item.cloud.getTextUpdatedAt()))
                throw item.chapter->lastError();
            item.chapter->setYunTextUpdatedAt(item.cloud.getTextUpdatedAt());
            item.chapter->setYunMd5(item.cloud.getMd5());
            outcome = Store::Stored;
        });
    } catch (const QString &error) {
        memento.restore();
        qCWarning(lcNet).noquote() << "CloudManager::storeText:" << error;
        return Store::Failed;
    }
    return outcome;
}

// Stores fetched texts in one transaction of the job's thread; when that cannot be
// committed, each text alone, so one bad chapter costs only its own line. A chapter saved
// locally since its decision becomes a conflict.
void storeTexts(const QSharedPointer<OneBook> &book, const QList<FetchedText> &fetched,
                QList<ConflictItem> &conflicts)
{
    if (fetched.isEmpty())
        return;
    QList<QSharedPointer<OneChapter>> stored;
    QList<ConflictItem> changed;
    // The decision saw the stored text only: an editor typed into since holds a change here,
    // and the cloud's text goes the way of a conflict.
    QList<FetchedText> batch;
    if (!CloudJobs::onGui([&] {
            for (const FetchedText &item : fetched) {
                if (OpenEditors::holdsUnstoredText(item.chapter.data()))
                    changed.append(ConflictItem{item.chapter, item.cloud});
                else
                    batch.append(item);
            }
        }))
        return;
    const QList<ConflictItem> typed = changed;
    {
        RowMemento memento;
        for (const FetchedText &item : batch)
            memento.keep(item.chapter);
        try {
            DBUtil::transaction(book->getMaster()->path, [&] {
                for (const FetchedText &item : batch) {
                    const Store outcome = storeText(book, item);
                    if (outcome == Store::Failed)
                        throw item.chapter->lastError();
                    if (outcome == Store::Stored)
                        stored.append(item.chapter);
                    else
                        changed.append(ConflictItem{item.chapter, item.cloud});
                }
            });
        } catch (const QString &error) {
            memento.restore();
            stored.clear();
            changed = typed;
            qCWarning(lcNet).noquote() << "CloudManager::storeTexts: one by one:" << error;
            for (const FetchedText &item : batch) {
                switch (storeText(book, item)) {
                case Store::Stored:
                    stored.append(item.chapter);
                    break;
                case Store::ChangedLocally:
                    changed.append(ConflictItem{item.chapter, item.cloud});
                    break;
                case Store::Failed:
                    // A full disk is the author's to mend: said with the failure.
                    reportTextFailure(book, item.cloud,
                                      DBUtil::isDiskFull(item.chapter->lastError())
                                          ? kWriteFailed +
                                                QStringLiteral("（%1）").arg(DBUtil::diskFullText())
                                          : kWriteFailed);
                    break;
                }
            }
        }
    }
    for (const ConflictItem &item : std::as_const(changed))
        qCInfo(lcNet) << "CloudManager::storeTexts: chapter" << item.cloudChap.getChapId()
                      << "was saved during the pull: a conflict now";
    conflicts += changed;
    if (stored.isEmpty())
        return;
    CloudJobs::onGui([&] {
        for (const FetchedText &item : std::as_const(batch)) {
            if (!stored.contains(item.chapter))
                continue;
            if (!OpenEditors::holdsUnstoredText(item.chapter.data())) {
                EventBus::post(BusEvent::chapterTextChanged, item.chapter.data());
                continue;
            }
            // Typed into while the text was being stored: the typing stays in the editor and
            // goes in over it; the cloud's text is kept as a version.
            qCInfo(lcNet) << "CloudManager::storeTexts: chapter" << item.cloud.getChapId()
                          << "was typed into during the pull: its cloud text is a version";
            if (!PulledText::keepVersion(item.chapter, item.text))
                qCWarning(lcNet).noquote()
                    << "CloudManager::storeTexts: version:" << item.chapter->lastError();
        }
    });
}

// Asks the cloud for one chapter's text; the answer resolves the paced window's reply.
void askChapterText(qint64 chapId, const std::shared_ptr<CloudWindow<QString>::Reply> &reply)
{
    CloudUtil::getUserChapText(chapId, [reply](const QString &text, bool ok, const QString &msg) {
        reply->resolve(text, ok, msg);
    });
}

// The text of a chapter going to the recycle bin, as its fetch answered; null (with the
// reason logged) when there is none to store: a failed request, or an answer that does not
// decode, or is empty for a chapter whose record says it has a text.
QString deletedChapterText(const TextFetch &task, const CloudJobs::Reply<QString> &reply)
{
    QString failure;
    const QString text = answeredText(task.cloud, reply, &failure);
    if (!text.isNull())
        return text;
    qCWarning(lcNet).noquote() << "CloudManager: the text of deleted chapter"
                               << task.cloud.getChapId() << "not fetched:" << failure;
    return QString();
}

// Chapters about to go to the recycle bin whose text never came here get it first from
// the cloud, which keeps a deleted chapter's last text for its owner: the recycle bin then
// shows what the chapter holds, and a restore brings it back with its text, to be sent
// as a new cloud chapter. A text that cannot be fetched or read leaves the chapter as it
// was; its restore is refused then, so nothing empty goes up. Runs on the job's thread;
// answers the chapters whose text is still not here.
QList<QSharedPointer<OneChapter>>
fetchTextsOfDeleted(const QSharedPointer<OneBook> &book,
                    const QList<QSharedPointer<OneChapter>> &absent)
{
    QList<TextFetch> texts;
    if (!CloudJobs::onGui([&] {
            for (const auto &chapter : absent) {
                if (!chapter->isTextOnlyInCloud())
                    continue;
                // What the cloud record said at the last pull stands for the deleted one.
                const DeletionTexts::Pending fetch = DeletionTexts::pendingOf(chapter);
                texts.append({fetch.chapter, fetch.cloud, fetch.seenMd5});
            }
        }))
        return absent;
    QList<QSharedPointer<OneChapter>> missing;
    for (const TextFetch &task : std::as_const(texts))
        missing.append(task.chapter);
    if (texts.isEmpty())
        return missing;
    QList<QSharedPointer<OneChapter>> stored;
    using Window = CloudWindow<QString>;
    Window::run(
        int(texts.size()), Window::DefaultWidth,
        [&](int i, const std::shared_ptr<Window::Reply> &reply) {
            askChapterText(texts.at(i).cloud.getChapId(), reply);
        },
        [&](int i, Window::Reply &reply) {
            const TextFetch &task = texts.at(i);
            const QString text = deletedChapterText(task, reply);
            if (text.isNull())
                return true;
            // Saved here since the pull decided (it then has a text of its own): left alone.
            if (storeText(book, FetchedText{task.chapter, task.cloud, text, task.seenMd5}) ==
                Store::Stored) {
                stored.append(task.chapter);
                missing.removeOne(task.chapter);
            } else {
                qCWarning(lcNet) << "CloudManager: the text of deleted chapter"
                                 << task.cloud.getChapId() << "not stored";
            }
            return true;
        });
    if (!stored.isEmpty()) {
        CloudJobs::onGui([&] {
            for (const auto &chapter : std::as_const(stored))
                EventBus::post(BusEvent::chapterTextChanged, chapter.data());
        });
    }
    return missing;
}

// The author pressed the pull and types on into an open chapter the pull then judged
// deleted: keys on their way come within a moment of the judging. The tab waits that moment
// instead of closing under them (they would go to the next tab), and any of them keeps the
// chapter as typing after the judging. Off the GUI thread only.
void waitForKeysOnTheirWay(const QElapsedTimer &judgedAt)
{
    constexpr qint64 kKeysOnTheirWayMs = 1000;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return;
    while (judgedAt.elapsed() < kKeysOnTheirWayMs && !Utils::isExiting() &&
           !QCoreApplication::closingDown())
        QThread::msleep(20);
}

// Chapters the cloud no longer lists go to the recycle bin, with three guards: nothing
// when a creation failed in this run (the cloud list was not walked whole), never a
// chapter with changes waiting for upload, and the author's word before more than half
// of the book's cloud chapters go. The chapters moved are named in one note.
void deleteAbsentChapters(const QSharedPointer<OneBook> &book, const Tables &tables,
                          const QList<UploadSub> &cloudVolumes, bool creationFailed,
                          QStringList &notes)
{
    if (Utils::isExiting() || tables.unmatched.isEmpty())
        return;
    // A chapter kept in a volume the cloud deleted is told of with its volume.
    QSet<qint64> listed;
    for (const UploadSub &volume : cloudVolumes)
        listed.insert(volume.getSubId());
    if (creationFailed) {
        qCWarning(lcNet) << "downloadBookChapters: no cloud delete after a failed creation";
        return;
    }
    // The edit outlives the deletion: the chapter is this computer's alone now, and the
    // upload sends it as a new cloud chapter. Said once. GUI thread.
    const auto keep = [&](const QSharedPointer<OneChapter> &chapter) {
        const auto volume = chapter->getSubsection().toStrongRef();
        const bool volumeGone = volume && volume->subType().toInt() == SubType::Normal &&
                                volume->yunId().toLongLong() > 0 &&
                                !listed.contains(volume->yunId().toLongLong());
        RowMemento memento;
        memento.keep(chapter);
        try {
            DBUtil::transaction(book->getMaster()->path, [&] {
                chapter->setYunId(0);
                chapter->setYunMd5(QString());
                chapter->setYunUpdatedAt(QDateTime());
                chapter->setYunTextUpdatedAt(QDateTime());
                // Under its old key the cloud would answer it with the deleted record.
                CloudKeyTable::renew(book->getMaster()->path, CloudKeyTable::Chapter,
                                     chapter->id().toLongLong());
            });
        } catch (const QString &error) {
            // Still linked to the deleted record: the run fails, and the next pull judges it
            // again. Nothing goes up meanwhile.
            memento.restore();
            qCWarning(lcNet).noquote() << "downloadBookChapters: keep:" << error;
            CloudManager::appendSyncMessage(
                book, QStringLiteral("● 章节【%1】已在云端删除，保留本地修改失败，%2\n")
                          .arg(chapter->name(), error));
            return;
        }
        if (!volumeGone)
            notes << QStringLiteral("● 章节【%1】已在云端删除，本地有未上传的修改，已保留\n")
                         .arg(chapter->name());
    };
    QList<QSharedPointer<OneChapter>> absent;
    // The text each one had when it was judged, for those whose text came here: one typed
    // into since (stored or still in its editor) is kept after all.
    QHash<const OneChapter *, QString> judgedMd5;
    QElapsedTimer judgedAt;
    bool judgedOpen = false;
    if (!CloudJobs::onGui([&] {
            const QList<OpenEditors::Editor *> editors = OpenEditors::of(book.data());
            const auto isOpen = [&editors](const QSharedPointer<OneChapter> &chapter) {
                return std::any_of(editors.cbegin(), editors.cend(), [&](auto *editor) {
                    return editor->editedChapter() == chapter;
                });
            };
            for (const qint64 id : tables.unmatchedOrder) {
                if (!tables.unmatched.contains(id))
                    continue;
                const auto chapter = tables.chaptersByCloudId.value(id);
                // A chapter whose text never came here has no edit to keep: sent as a new
                // cloud chapter it would be empty everywhere.
                if (!chapter->textUpdatedAt().isValid()) {
                    absent.append(chapter);
                    continue;
                }
                if (!CloudChanges::changesWaiting(*chapter) &&
                    !OpenEditors::holdsUnstoredText(chapter.data())) {
                    absent.append(chapter);
                    judgedMd5.insert(chapter.data(), chapter->getMd5());
                    judgedOpen = judgedOpen || isOpen(chapter);
                    continue;
                }
                keep(chapter);
            }
            judgedAt.start();
        }))
        return;
    if (absent.isEmpty())
        return;
    const int total = int(tables.chaptersByCloudId.size());
    bool allowed = true;
    if (absent.size() * 2 > total) {
        if (!CloudJobs::onGui([&] {
                const CloudManager::RecycleCheck check = recycleCheck();
                allowed = check && check(book, int(absent.size()), total);
            }))
            return;
    }
    if (!allowed) {
        notes << QStringLiteral("● 云端已删除%1个章节，未移入回收站\n").arg(absent.size());
        return;
    }
    fetchTextsOfDeleted(book, absent);
    if (judgedOpen)
        waitForKeysOnTheirWay(judgedAt);
    if (Utils::isExiting())
        return;
    QStringList recycled;
    CloudJobs::onGui([&] {
        for (const auto &chapter : std::as_const(absent)) {
            const auto judged = judgedMd5.constFind(chapter.data());
            if (judged != judgedMd5.cend() &&
                (*judged != chapter->getMd5() || OpenEditors::holdsUnstoredText(chapter.data()))) {
                keep(chapter);
                continue;
            }
            const auto volume = chapter->getSubsection().toStrongRef();
            if (!chapter->deleteThisChapter()) {
                // The row still holds the record the cloud deleted: the run is told as failed,
                // so that no upload follows, and the next pull moves it.
                qCWarning(lcNet).noquote()
                    << "downloadBookChapters: cloud delete: " + chapter->lastError();
                CloudManager::appendSyncMessage(
                    book, QStringLiteral("● 章节【%1】已在云端删除，移入回收站失败，%2\n")
                              .arg(chapter->name(), chapter->lastError()));
                continue;
            }
            recycled << QStringLiteral("【%1】").arg(chapter->name());
            EventBus::post(BusEvent::chapterDeleted, chapter.data());
            if (volume)
                volume->removeLoadedChapter(chapter);
        }
    });
    // Such a chapter may hold an edit of this computer that reached the cloud before the
    // other computer deleted it: the author learns where it went, once per run. A long list
    // is cut after a screenful of names.
    if (recycled.isEmpty())
        return;
    constexpr qsizetype kNamesShown = 20;
    QString names = QStringList(recycled.mid(0, kNamesShown)).join(QStringLiteral("、"));
    if (recycled.size() > kNamesShown)
        names += QStringLiteral("等%1个章节").arg(recycled.size());
    notes << QStringLiteral("● 章节%1已在云端删除，已移入回收站\n").arg(names);
}

// Volumes the cloud no longer lists were deleted there. Once their absent chapters have
// gone to the recycle bin, an emptied volume follows them, so that no upload sends it back.
// A volume left with chapters that changed here stays with them as this computer's own
// volume (said once, as a kept chapter is), and the upload sends it as a new cloud volume.
// One still holding chapters of the deleted copy (the author kept them from the recycle
// bin, or their deletion failed) waits for the next pull.
void settleAbsentVolumes(const QSharedPointer<OneBook> &book, const Tables &tables,
                         const QList<UploadSub> &cloudVolumes, bool creationFailed,
                         QStringList &notes)
{
    if (Utils::isExiting() || creationFailed || tables.volumesByCloudId.isEmpty())
        return;
    QSet<qint64> listed;
    for (const UploadSub &volume : cloudVolumes)
        listed.insert(volume.getSubId());
    CloudJobs::onGui([&] {
        const QList<QSharedPointer<OneSubsection>> volumes = book->getSubsections(false);
        for (const auto &volume : volumes) {
            const qint64 yunId = volume->yunId().toLongLong();
            if (listed.contains(yunId) || tables.volumesByCloudId.value(yunId) != volume)
                continue;
            const QList<QSharedPointer<OneChapter>> live = volume->getChapters(false);
            if (live.isEmpty()) {
                if (volume->deleteThisSubsection()) {
                    book->getSubsections(false).removeOne(volume);
                } else {
                    qCWarning(lcNet).noquote()
                        << "downloadBookChapters: cloud volume delete:" << volume->name();
                    CloudManager::appendSyncMessage(
                        book, QStringLiteral("● 分卷【%1】已在云端删除，移入回收站失败\n")
                                  .arg(volume->name()));
                }
                continue;
            }
            // Chapters without changes waiting are still here only when the author kept
            // them from the recycle bin or their deletion failed: the volume waits for
            // the next pull, and nothing is said.
            const bool holdsUnchanged = std::any_of(live.cbegin(), live.cend(), [](const auto &c) {
                return !CloudChanges::changesWaiting(*c);
            });
            if (holdsUnchanged)
                continue;
            RowMemento memento;
            memento.keep(volume);
            try {
                DBUtil::transaction(book->getMaster()->path, [&] {
                    volume->setYunId(0);
                    volume->setYunUpdatedAt(QDateTime());
                    CloudKeyTable::renew(book->getMaster()->path, CloudKeyTable::Volume,
                                         volume->id().toLongLong());
                });
            } catch (const QString &error) {
                memento.restore();
                qCWarning(lcNet).noquote() << "downloadBookChapters: keep volume:" << error;
                CloudManager::appendSyncMessage(
                    book, QStringLiteral("● 分卷【%1】已在云端删除，保留本地修改失败，%2\n")
                              .arg(volume->name(), error));
                continue;
            }
            notes << QStringLiteral("● 分卷【%1】已在云端删除，本地有未上传的修改，已保留\n")
                         .arg(volume->name());
        }
    });
}

// Sends again the cloud deletions this computer asked for that the cloud has not confirmed,
// of records the cloud still lists: volumes, then chapters, each as this computer last heard
// of it, so that the cloud keeps one changed elsewhere since (DeletionRecords). The answers
// go to the rows by id, all at once (CloudDeletions::answered); the cloud's list then reads
// as after them: a deleted record is gone from it, and a kept one is the cloud's again, for
// the pull to bring back as a live row. A refused deletion keeps its record out of the
// pull, to be sent again by the next. False when the application is exiting, or when the
// answers could not be written (the run is told as failed; nothing of them was kept).
bool resendCloudDeletes(const QSharedPointer<OneBook> &book, Tables &tables,
                        QList<UploadSub> &cloudVolumes, QStringList &notes)
{
    QList<UploadSub> volumes;
    QList<CloudDeletions::Answered> volumeRows;
    QList<UploadChap> chapters;
    QList<CloudDeletions::Answered> chapterRows;
    QHash<qint64, QString> volumeNames; // the cloud's names of the records sent, by cloud id
    QHash<qint64, QString> chapterNames;
    // The cloud volume deleted here whose deletion goes now, or null. A chapter deleted here
    // with such a volume (dragged in before, or deleted before it) goes with it, or stays
    // when the cloud keeps the volume: never on its own as well, wherever the cloud lists
    // it. A purged one's own deletion goes still, and so does one whose volume the cloud no
    // longer holds.
    const auto deletedHere = [&tables](qint64 subId) -> const CloudDeletions::Link * {
        const auto volume = tables.volumesDeletedHere.constFind(subId);
        return subId > 0 && volume != tables.volumesDeletedHere.cend() &&
                       !tables.volumesByCloudId.contains(subId)
                   ? &volume.value()
                   : nullptr;
    };
    QSet<qint64> volumeRowsSent;
    for (const UploadSub &cloudVolume : std::as_const(cloudVolumes)) {
        if (const CloudDeletions::Link *volume = deletedHere(cloudVolume.getSubId()))
            volumeRowsSent.insert(volume->rowId);
    }
    for (const UploadSub &cloudVolume : std::as_const(cloudVolumes)) {
        const qint64 subId = cloudVolume.getSubId();
        if (const CloudDeletions::Link *volume = deletedHere(subId)) {
            QList<CloudDeletions::Link> held;
            for (const CloudDeletions::Link &chapter : std::as_const(tables.deletedHere)) {
                if (chapter.volumeRowId == volume->rowId)
                    held.append(chapter);
            }
            QList<CloudDeletions::Moved> moved;
            try {
                moved = CloudDeletions::movedOut(book->getMaster()->path, volume->rowId);
                held += CloudDeletions::unheardChapters(book->getMaster()->path, volume->rowId);
            } catch (const QString &error) {
                // Sent without them, the cloud keeps the volume while it holds one.
                qCWarning(lcNet).noquote() << "downloadBookChapters: moved chapters:" << error;
            }
            volumes.append(DeletionRecords::volume(*volume, held, moved));
            volumeRows.append({CloudDeletions::Kind::Volume, volume->rowId, subId,
                               CloudDeletions::Answer::Refused});
            volumeNames.insert(subId, cloudVolume.getSubName());
            continue;
        }
        for (const UploadChap &c : cloudVolume.getUploadChaps()) {
            const auto chapter = tables.deletedHere.constFind(c.getChapId());
            if (chapter == tables.deletedHere.cend() ||
                tables.chaptersByCloudId.contains(c.getChapId()) ||
                (chapter->isDelete != CloudDeletions::Purged &&
                 volumeRowsSent.contains(chapter->volumeRowId)))
                continue;
            chapters.append(DeletionRecords::chapter(*chapter, subId));
            chapterRows.append({CloudDeletions::Kind::Chapter, chapter->rowId, c.getChapId(),
                                CloudDeletions::Answer::Refused});
            chapterNames.insert(c.getChapId(), c.getChapName());
        }
    }
    // A purged row whose record the cloud no longer lists has its answer: the record is gone.
    QSet<qint64> listedVolumes;
    QSet<qint64> listed;
    for (const UploadSub &cloudVolume : std::as_const(cloudVolumes)) {
        listedVolumes.insert(cloudVolume.getSubId());
        for (const UploadChap &c : cloudVolume.getUploadChaps())
            listed.insert(c.getChapId());
    }
    QList<CloudDeletions::Answered> gone;
    for (const CloudDeletions::Link &chapter : std::as_const(tables.deletedHere)) {
        if (chapter.isDelete == CloudDeletions::Purged && !listed.contains(chapter.cloudId))
            gone.append({CloudDeletions::Kind::Chapter, chapter.rowId, chapter.cloudId,
                         CloudDeletions::Answer::Done});
    }
    for (const CloudDeletions::Link &volume : std::as_const(tables.volumesDeletedHere)) {
        if (volume.isDelete == CloudDeletions::Purged && !listedVolumes.contains(volume.cloudId))
            gone.append({CloudDeletions::Kind::Volume, volume.rowId, volume.cloudId,
                         CloudDeletions::Answer::Done});
    }
    const auto refusalTopic = [](CloudDeletions::Kind kind) {
        return kind == CloudDeletions::Kind::Volume ? QStringLiteral("volumes")
                                                    : QStringLiteral("chapters");
    };
    QStringList keptLines;
    const auto send = [&](CloudDeletions::Kind kind, QList<CloudDeletions::Answered> &rows) {
        if (rows.isEmpty()) {
            book->getSyncState().newRefusal(refusalTopic(kind), QString()); // none lasts
            return true;
        }
        if (Utils::isExiting())
            return false;
        struct Told
        {
            QList<qint64> kept;
        };
        auto reply = std::make_shared<CloudJobs::Reply<Told>>();
        const auto told = [reply](bool ok, const QString &message, const QList<qint64> &kept) {
            reply->ok = ok;
            reply->message = message;
            reply->value.kept = kept;
            reply->release();
        };
        if (kind == CloudDeletions::Kind::Volume)
            DeletionRecords::sendVolumes(volumes, told);
        else
            DeletionRecords::sendChapters(chapters, told);
        if (!reply->wait())
            return false;
        const bool volume = kind == CloudDeletions::Kind::Volume;
        // A refusal is told once while it lasts: not again by each pull that meets it
        // unchanged, again once it changes.
        QStringList refused;
        if (!reply->ok) {
            // The records stay out of the book with their cloud ids: the next pull asks again.
            qCWarning(lcNet).noquote() << "downloadBookChapters: cloud delete:" << reply->message;
            for (const CloudDeletions::Answered &row : std::as_const(rows))
                refused << QString::number(row.cloudId);
            refused << reply->message;
        }
        if (book->getSyncState().newRefusal(refusalTopic(kind), refused.join(u' ')))
            notes << (volume ? QStringLiteral("● 删除云端分卷失败，%1\n")
                             : QStringLiteral("● 删除云端章节失败，%1\n"))
                         .arg(reply->message);
        for (CloudDeletions::Answered &row : rows) {
            row.answer = DeletionRecords::answer(reply->ok, reply->value.kept, row.cloudId);
            // Changed elsewhere since this computer heard of it: the record comes back here,
            // and the author is told why once the answer is written.
            if (row.answer == CloudDeletions::Answer::Kept)
                keptLines << QStringLiteral("● %1【%2】已在其他设备上修改，云端数据已保留\n")
                                 .arg(volume ? QStringLiteral("分卷") : QStringLiteral("章节"),
                                      (volume ? volumeNames : chapterNames).value(row.cloudId));
        }
        return true;
    };
    if (!send(CloudDeletions::Kind::Volume, volumeRows) ||
        !send(CloudDeletions::Kind::Chapter, chapterRows))
        return false;
    const QList<CloudDeletions::Answered> answers = volumeRows + chapterRows + gone;
    if (answers.isEmpty())
        return true;
    bool written = false;
    if (!CloudJobs::onGui([&] { written = CloudDeletions::answered(*book, answers); }))
        return false;
    if (!written) {
        // The rows still hold what they held: the waiting deletions wait on, and the records
        // stay out of this pull, so that no second row takes one of them.
        CloudManager::appendSyncMessage(
            book, QStringLiteral("● 云端删除的结果未能写入本地，将在下次同步时重试\n"));
        return false;
    }
    notes << keptLines;

    // The cloud's list as the answers left it.
    QSet<qint64> goneVolumes;
    QSet<qint64> goneChapters;
    for (const CloudDeletions::Answered &answer : answers) {
        const bool volume = answer.kind == CloudDeletions::Kind::Volume;
        if (answer.answer == CloudDeletions::Answer::Done) {
            (volume ? goneVolumes : goneChapters).insert(answer.cloudId);
        } else if (answer.answer == CloudDeletions::Answer::Kept) {
            // Let go here: the cloud's record comes back as a live row.
            if (!volume) {
                tables.deletedHere.remove(answer.cloudId);
                continue;
            }
            tables.volumesDeletedHere.remove(answer.cloudId);
            for (auto it = tables.deletedHere.begin(); it != tables.deletedHere.end();) {
                if (it->volumeRowId == answer.rowId)
                    it = tables.deletedHere.erase(it);
                else
                    ++it;
            }
        }
    }
    QList<UploadSub> left;
    for (UploadSub volume : std::as_const(cloudVolumes)) {
        if (goneVolumes.contains(volume.getSubId()))
            continue;
        QList<UploadChap> kept = volume.getUploadChaps();
        if (kept.removeIf(
                [&](const UploadChap &c) { return goneChapters.contains(c.getChapId()); }))
            volume.setUploadChaps(kept);
        left.append(volume);
    }
    cloudVolumes = left;
    return true;
}

} // namespace

void CloudManager::fetchChapterText(const QSharedPointer<OneBook> &book,
                                    const QList<TextFetch> &texts, QList<ConflictItem> &conflicts)
{
    constexpr int kBatch = 25;
    QList<FetchedText> batch;
    using Window = CloudWindow<QString>;
    const bool finished = Window::run(
        int(texts.size()), Window::DefaultWidth,
        [&](int i, const std::shared_ptr<Window::Reply> &reply) {
            askChapterText(texts.at(i).cloud.getChapId(), reply);
        },
        [&](int i, Window::Reply &reply) {
            FetchedText fetched;
            if (checkChapterText(book, texts.at(i), reply, &fetched))
                batch.append(fetched);
            if (batch.size() >= kBatch) {
                storeTexts(book, batch, conflicts);
                batch.clear();
            }
            return true;
        });
    if (finished && !Utils::isExiting())
        storeTexts(book, batch, conflicts);
}

void CloudManager::setRecycleCheck(RecycleCheck check)
{
    recycleCheck() = std::move(check);
}

DeletionTexts::Failure DeletionTexts::store(const QSharedPointer<OneBook> &book,
                                            const Pending &task, const QString &answer)
{
    CloudJobs::Reply<QString> reply;
    reply.value = answer;
    reply.ok = true;
    const QString text =
        deletedChapterText(TextFetch{task.chapter, task.cloud, task.seenMd5}, reply);
    if (text.isNull())
        return Failure::Unreadable;
    // Saved here since the deletion was asked for: it is not deleted on what it held then.
    if (storeText(book, FetchedText{task.chapter, task.cloud, text, task.seenMd5}) !=
        Store::Stored) {
        qCWarning(lcNet) << "CloudManager: the text of deleted chapter" << task.cloud.getChapId()
                         << "not stored";
        return Failure::Refused;
    }
    return Failure::None;
}

void CloudManager::syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload,
                                 bool fullPull, SyncDone done)
{
    if (!book || Utils::isExiting()) {
        if (done)
            done(book, {});
        return;
    }
    CloudJobs::startInTurn(book.data(), [book, pull, upload, fullPull, done] {
        QList<ConflictItem> conflicts;
        if (!refuseSync(book, pull ? QStringLiteral("拉取云端") : QStringLiteral("上传云端")))
            runSync(book, pull, upload, fullPull, conflicts);
        if (done)
            done(book, conflicts);
    });
}

void CloudManager::runSync(const QSharedPointer<OneBook> &book, bool pull, bool upload,
                           bool fullPull, QList<ConflictItem> &conflicts)
{
    // A run of its own: nothing an earlier run said is this run's.
    book->getSyncState().clearOutcome();
    if (pull) {
        if (book->getYunId() < 1) {
            setSyncProgress(book, false, 0, QString(), QStringLiteral("当前书籍未上传书籍"));
            return;
        }
        pullStage(book, fullPull, conflicts);
        if (Utils::isExiting())
            return;
    }
    if (!upload)
        return;
    // A conflict is the author's to settle: uploading now would replace the cloud text
    // the conflict dialog is about to offer.
    if (!conflicts.isEmpty()) {
        qCInfo(lcNet) << "CloudManager::runSync: no upload with" << conflicts.size()
                      << "conflicts open";
        return;
    }
    const BookSyncState::Snapshot state = book->getSyncState().snapshot();
    if (state.running || !state.message.isEmpty())
        return;
    if (pull) {
        // The same run goes on: the pull's notes stay with it.
        book->getSyncState().continueRun(QStringLiteral("上传云端"));
        book->getSyncState().setProgress(0, QStringLiteral("正在获取"));
        EventBus::post(BusEvent::bookSyncStateChanged, book.data());
    } else {
        beginSync(book, QStringLiteral("上传云端"), QStringLiteral("正在获取"));
    }
    UploadBook record;
    // Right after a pull the local list matches the cloud's; otherwise it is asked for.
    if (!(pull ? buildBookRecord(book, &record) : buildUploadRecord(book, &record)))
        return;
    uploadNow(book, record, &conflicts);
}

void CloudManager::pullStage(const QSharedPointer<OneBook> &book, bool fullPull,
                             QList<ConflictItem> &conflicts)
{
    const qint64 yunId = book->getYunId();
    beginSync(book, QStringLiteral("拉取云端"), QStringLiteral("正在获取"));
    auto reply = std::make_shared<CloudJobs::Reply<UploadBook>>();
    CloudUtil::getUserBook(yunId, [reply](const UploadBook &record, bool ok, const QString &msg) {
        reply->resolve(record, ok, msg);
    });
    if (!reply->wait())
        return;
    if (!reply->ok) {
        setSyncProgress(book, false, 0, QString(), reply->message);
        return;
    }
    const UploadBook cloud = reply->value;

    // The book's own record: messages of the book file, written under the book's lock and
    // in one transaction of this job.
    bool fetchCover = false;
    if (book->getUpdatedAt() < cloud.getUpdatedAt()) {
        try {
            DBUtil::transaction(book->getMaster()->path, [&] {
                book->setBookName(cloud.getBookName(), false);
                book->setProgress(cloud.getProgress());
                book->setBookGroup(cloud.getGroup(), false);
                // A record without a time (0: its book never had one when it went up) leaves
                // the book's time unknown, never the epoch's date.
                if (cloud.getUpdatedAt().toMSecsSinceEpoch() > 0)
                    book->setUpdatedAt(cloud.getUpdatedAt());
                book->setYunUpdatedAt(cloud.getUpdatedAt());
                book->setIntroduction(cloud.getIntroduction(), false);
            });
        } catch (const QString &error) {
            qCWarning(lcNet).noquote() << "CloudManager::pullStage: book record:" << error;
        }
        const QString md5 = cloud.getBookImgMd5();
        fetchCover = !md5.isEmpty() && md5 != book->getImageYunMd5() && md5 != book->getImageMd5();
    }
    if (fetchCover) {
        auto cover = std::make_shared<CloudJobs::Reply<UploadBook>>();
        CloudUtil::getUserBookImg(yunId,
                                  [cover](const UploadBook &record, bool ok, const QString &msg) {
                                      cover->resolve(record, ok, msg);
                                  });
        if (!cover->wait())
            return;
        // A cover that does not come or cannot be read is left for the next pull.
        if (cover->ok) {
            const QImage picture =
                QImage::fromData(QByteArray::fromBase64(cover->value.getBookImg().toLatin1()));
            if (!picture.isNull() && book->setBookImage(picture, false)) {
                book->setImageMd5(cover->value.getBookImgMd5());
                book->setImageYunMd5(cover->value.getBookImgMd5());
            }
        }
    }
    downloadBookChapters(book, cloud, fullPull, conflicts);
}

void CloudManager::downloadBookChapters(const QSharedPointer<OneBook> &book,
                                        const UploadBook &cloud, bool fullPull,
                                        QList<ConflictItem> &conflicts)
{
    // A chapter the author has just typed into is no synced chapter: it is kept, not
    // recycled, and its text is not replaced unseen.
    if (Utils::isExiting() || !storeUnsavedText(book))
        return;
    // Lines for the author that are no failure: they stop nothing, and the pull succeeds.
    QStringList notes;
    Tables tables;
    Arrangement arrangement;
    if (!CloudJobs::onGui([&] {
            tables = buildTables(*book);
            arrangement.remember(*book);
        }))
        return;
    bool creationFailed = false;
    QList<UploadSub> cloudVolumes = cloud.getUploadSubs();
    if (!resendCloudDeletes(book, tables, cloudVolumes, notes)) {
        // Its answers could not be written: the run ends here, told as failed (a run left
        // running would turn every later upload away without a word).
        if (!Utils::isExiting())
            setSyncProgress(book, false, 0, QString(), QString());
        return;
    }
    // A record found by its key is this computer's only while the cloud id it holds here
    // (if any) is one the cloud no longer lists.
    QSet<qint64> listedVolumes;
    QSet<qint64> listedChapters;
    for (const UploadSub &volume : cloudVolumes) {
        listedVolumes.insert(volume.getSubId());
        for (const UploadChap &chapter : volume.getUploadChaps())
            listedChapters.insert(chapter.getChapId());
    }
    const auto unlisted = [](const QSet<qint64> &listed, const QVariant &yunId) {
        return yunId.toLongLong() <= 0 || !listed.contains(yunId.toLongLong());
    };
    for (qsizetype i = 0; i < cloudVolumes.size(); ++i) {
        if (Utils::isExiting())
            return;
        const UploadSub &cloudVolume = cloudVolumes.at(i);
        const QList<UploadChap> cloudChapters = cloudVolume.getUploadChaps();
        QSharedPointer<OneSubsection> volume;
        QString volumeName;

        // The volume itself (created in its own transaction), then its name in one
        // transaction; its place is laid out with all the others at the end.
        if (!CloudJobs::onGui([&] {
                const qint64 subId = cloudVolume.getSubId();
                if (subId == UploadSub::OutlineSubId)
                    volume = book->getOutline();
                else if (subId == UploadSub::RelateSubId)
                    volume = book->getRelateSubsection();
                else
                    volume = tables.volumesByCloudId.value(subId);
                bool adopted = false;
                if (!volume && subId > 0 && !cloudVolume.getLocalKey().isEmpty()) {
                    // Made by an upload of this computer whose answer was lost.
                    volume = tables.volumesByKey.take(cloudVolume.getLocalKey());
                    if (volume && !unlisted(listedVolumes, volume->yunId()))
                        volume.reset();
                    adopted = bool(volume);
                }
                // Deleted here, its cloud deletion refused again: the pull leaves it out, and
                // its chapters' absence is no deletion of any live here.
                if (!volume && tables.volumesDeletedHere.contains(subId)) {
                    for (const UploadChap &c : cloudChapters)
                        tables.unmatched.remove(c.getChapId());
                    return;
                }
                const bool found = bool(volume);
                if (!found) {
                    const qint64 count = book->getSubsections(false).size();
                    volume = book->insertSubsectionToNext(count > 0 ? count - 1 : 0,
                                                          cloudVolume.getSubName(), subId,
                                                          cloudVolume.getUpdatedAt());
                    if (!volume) {
                        creationFailed = true;
                        appendSyncMessage(book, QStringLiteral("● 创建本地分卷【%1】失败.\n")
                                                    .arg(cloudVolume.getSubName()));
                        return;
                    }
                }
                RowMemento memento;
                memento.keep(volume);
                try {
                    DBUtil::transaction(book->getMaster()->path, [&] {
                        if (adopted)
                            volume->setYunId(subId);
                        if (found) {
                            // The related material and the outline travel under fixed
                            // names: they keep their own.
                            if (volume->updatedAt() < cloudVolume.getUpdatedAt()) {
                                volume->PnSub::setUpdatedAt(cloudVolume.getUpdatedAt());
                                if (volume->subType().toInt() == SubType::Normal)
                                    volume->setName(cloudVolume.getSubName(), false);
                            }
                            volume->PnSub::setYunUpdatedAt(cloudVolume.getUpdatedAt());
                            volume->updateThis(false);
                        }
                    });
                } catch (const QString &error) {
                    memento.restore();
                    appendSyncMessage(book, QStringLiteral("● 拉取章节【%1】失败，%2\n")
                                                .arg(cloudVolume.getSubName(), error));
                }
                volumeName = volume->name();
                arrangement.cloudVolume(volume);
            }))
            return;
        if (!volume || cloudChapters.isEmpty())
            continue;

        // Its chapters, a slice at a time: records, volumes and the text decisions. The
        // places are laid out once at the end.
        QList<TextFetch> texts;
        const int n = int(cloudChapters.size());
        // The chapter in hand: a write of its that fails is named, a failed commit by volume.
        QString current;
        const bool finished = CloudSlices::run(
            book, n,
            [&](int j, CloudSlices::Slice &slice) {
                const UploadChap &c = cloudChapters.at(j);
                current = c.getChapName();
                reportProgress(book, float(j) / float(n),
                               QStringLiteral("【%1】%2").arg(volumeName, c.getChapName()));
                const qint64 chapId = c.getChapId();
                QSharedPointer<OneChapter> local = tables.chaptersByCloudId.value(chapId);
                if (!local && !c.getLocalKey().isEmpty()) {
                    // Made by an upload of this computer whose answer was lost.
                    local = tables.chaptersByKey.take(c.getLocalKey());
                    if (local && !unlisted(listedChapters, local->yunId()))
                        local.reset();
                    if (local) {
                        slice.memento.keep(local);
                        const bool linked = local->yunId().toLongLong() > 0;
                        if (linked) {
                            // Sent again as new after the cloud deleted the record it had:
                            // that one's absence is no deletion of this chapter, and what the
                            // cloud had of it then is no state of the new record.
                            tables.unmatched.remove(local->yunId().toLongLong());
                            local->setYunMd5(QString());
                            local->setYunUpdatedAt(QDateTime());
                            local->setYunTextUpdatedAt(QDateTime());
                        }
                        local->setYunId(chapId);
                        // Moved here after the upload that made it, the move kept no mark
                        // (a record the cloud did not know is placed by its upload anyway):
                        // it is marked now, so that this computer's place stands.
                        if (!linked && local->updatedAt() > c.getUpdatedAt())
                            local->markPlacedHere();
                    }
                }
                if (!local && !tables.deletedHere.contains(chapId)) {
                    const auto binned = tables.binnedByKey.constFind(c.getLocalKey());
                    if (binned != tables.binnedByKey.cend() && !c.getLocalKey().isEmpty()) {
                        // Made by an upload of this computer whose answer was lost, deleted
                        // here since: the recycle bin's row takes the record as this computer
                        // wrote it (no text goes before the answer), and the next pull sends
                        // its deletion. Until then the pull leaves it out.
                        book->getMaster()->execSql(
                            QStringLiteral("update PnChapter set yunId = ?, yunUpdatedAt = "
                                           "updatedAt, yunMd5 = null, yunTextUpdatedAt = null "
                                           "where id = ? and isDelete > 0 and ifnull(yunId, 0) "
                                           "<= 0"),
                            {chapId, *binned});
                        CloudDeletions::Link link;
                        link.rowId = *binned;
                        link.cloudId = chapId;
                        tables.deletedHere.insert(chapId, link);
                        tables.binnedByKey.erase(binned);
                        current.clear();
                        return;
                    }
                }
                if (local) {
                    tables.unmatched.remove(chapId);
                } else if (tables.deletedHere.contains(chapId)) {
                    // Deleted here, its cloud deletion refused again: one row holds the
                    // record, the recycle bin's, and the next pull sends the deletion again.
                    current.clear();
                    return;
                } else {
                    // Goes last for now; the lay-out at the end puts it in the cloud's place.
                    qsizetype after = -1;
                    {
                        const QList<QSharedPointer<OneChapter>> &live = volume->getChapters(false);
                        after = live.size() - 1;
                        if (after >= 0)
                            slice.memento.keep(live.at(after));
                    }
                    local = volume->insertChapterToNext(after, c.getChapName(), chapId, c.getMd5(),
                                                        c.getUpdatedAt(), c.getTextUpdatedAt());
                    if (!local) {
                        creationFailed = true;
                        appendSyncMessage(
                            book,
                            QStringLiteral("● 创建本地章节【%1】失败\n").arg(c.getChapName()));
                        current.clear();
                        return;
                    }
                    slice.placed.append({local, volume, nullptr});
                }
                slice.memento.keep(local);
                {
                    // The later change of the record wins: a cloud record newer than this
                    // computer's change brings its name, volume and place.
                    if (local->updatedAt() < c.getUpdatedAt()) {
                        local->PnChapter::setUpdatedAt(c.getUpdatedAt());
                        local->setName(c.getChapName(), false);
                        local->setYunUpdatedAt(c.getUpdatedAt());
                        local->setSelection(c.getSelection());
                        local->updateThis(false);
                    } else {
                        // This computer's change wins, and the cloud's record is still what
                        // it heard of it: a deletion sent later is judged by that.
                        local->setYunUpdatedAt(c.getUpdatedAt());
                    }
                    if (!CloudChanges::placeChangedHere(*local)) {
                        // The cloud's volume and place, whatever else waits in its volume
                        // and whatever else of the chapter changed here.
                        if (local->subId().toLongLong() != volume->id().toLongLong()) {
                            const auto from = local->getSubsection().toStrongRef();
                            if (from)
                                from->removeLoadedChapter(local);
                            local->setSubId(volume->id(), false);
                            local->setSubsection(volume);
                            volume->appendLoadedChapter(local);
                            slice.placed.append({local, volume, from});
                        }
                        arrangement.cloudChapter(volume, local);
                    }
                    decideText(local, c, fullPull, texts, conflicts);
                }
                current.clear();
            },
            [&](const QString &error) {
                appendSyncMessage(book, QStringLiteral("● 拉取章节【%1】失败，%2\n")
                                            .arg(current.isEmpty() ? volumeName : current, error));
                current.clear();
            });
        if (!finished)
            return;

        fetchChapterText(book, texts, conflicts);
        if (Utils::isExiting())
            return;
    }

    // The cloud's order for what did not change here, what did after the record before it
    // here; the links are written once, before the absent records leave their chains.
    if (!CloudJobs::onGui([&] { arrangement.layOut(*book); }))
        return;
    deleteAbsentChapters(book, tables, cloudVolumes, creationFailed, notes);
    settleAbsentVolumes(book, tables, cloudVolumes, creationFailed, notes);
    // Written before the end is announced, so the readers of that end find them.
    if (!notes.isEmpty())
        book->getSyncState().appendNotes(notes.join(QString()));
    if (Utils::isExiting())
        return;
    CloudJobs::onGui([&] {
        book->getSubsections(true);
        book->resetNextIds();
        book->settlePlaceMarks();
    });
    setSyncProgress(book, false, 0, QString(), QString());
}
