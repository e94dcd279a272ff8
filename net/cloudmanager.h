#pragma once

#include "net/conflictitem.h"
#include "net/uploadchap.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <functional>

class OneBook;
class OneChapter;
class OneSubsection;
class SvgToolButton;
class SyncContext;
class UploadBook;

// The cloud sync engine: chapter transfer, sync runs with their pull, book uploads, and the
// job state of a book.
class CloudManager
{
public:
    using PullDone = std::function<void(QPointer<SyncContext>)>;
    using UploadChapDone =
        std::function<void(const UploadChap &reply, bool ok, const QString &message)>;

    // The most bytes a chapter text may take on the wire once compressed.
    static constexpr int MaxTransferBytes = 65000;

    // Sends one chapter: its record (base with the chapter's own keys set) and its text
    // in the transfer form. Refusals ("程序退出", "单章字节数大于了65KB", "加密失败", or
    // "读取章节失败" for a text that cannot be read) send nothing and reach done at once,
    // on this thread, with an empty record; the service's reply reaches done on the GUI
    // thread. Any thread.
    static void uploadChapter(const UploadChap &base, QSharedPointer<OneChapter> chapter,
                              UploadChapDone done);
    // The one rule of every upload (the edit page's, the whole upload, the shelf's sync, a
    // book uploaded again) for a chapter whose record goes to the cloud as a new record:
    // its text must be here to go with it, or the cloud would list an empty chapter. Why it
    // cannot go, for the author ("内容无法读取": the text cannot be read or decrypted;
    // "内容未下载到本机": it never came to this computer and no cloud record holds it any
    // more), or empty when it can. Such a chapter is left out of the upload and named in
    // the run's notes. A chapter the cloud has keeps its cloud text: uploadChapter refuses
    // to send one it cannot read. Reads the text; any thread.
    static QString newRecordTextRefusal(OneChapter &chapter);
    // Leaves out of a record under way the chapter that rule refuses: true (logged, and
    // named in the book's notes) when it is left out.
    static bool leaveOutNewRecord(const QSharedPointer<OneBook> &book, OneChapter &chapter);
    // The UTF-8 bytes of an encoded chapter text. Null for an empty input and for any
    // text that cannot be decoded (not Base64, wrong key or padding, damaged gzip), so a
    // caller that must tell an empty chapter from a failure tests for an empty input first.
    static QByteArray decodeChapterText(const QString &text);
    // The transfer form of a chapter text's UTF-8 bytes: gzip, AES under the chapter key,
    // Base64; "" for no bytes. Null with *refusal set when it cannot be sent.
    static QString encodeChapterText(const QByteArray &utf8, QString *refusal);

    // Pulls the chapter's cloud text into the book, deciding on the text times: equal
    // times change nothing; a newer local text is a conflict when collected; a newer cloud
    // text replaces the local one (kept as a version) unless the local text changed since
    // the last sync too, which is a conflict (or an error line when not collected). A text
    // that is missing where the record counts words or cannot be decoded is never written
    // ("解密数据失败"). The outcome lands in the context, then onPulled (after a stored text)
    // and done run in the context's thread. Returns at once; the chapter is written on the
    // GUI thread. The caller keeps the context until done ran or deletes it on its own
    // thread: a context gone when the reply comes drops the pull (nothing is written or run).
    static void pullChapter(QPointer<SyncContext> context, QSharedPointer<OneChapter> chapter,
                            bool collectConflicts, PullDone done, std::function<void()> onPulled);

    // The writers of a book's job state; both announce the change as bus event 8 with the
    // book. Any thread. beginSync starts a run: the title, no progress, no message, abort
    // off, and the text unless it is a null string.
    static void beginSync(const QSharedPointer<OneBook> &book, const QString &title,
                          const QString &text);
    // A null text or message leaves the old one; a running job clears abort.
    static void setSyncProgress(const QSharedPointer<OneBook> &book, bool running, float progress,
                                const QString &text, const QString &message);

    // Why no sync may touch the book, neither pull nor upload: its file cannot be read or
    // edited, a newer version wrote it (BookManager::newerVersionText), or its chapter texts
    // are under another chapter key. Empty when it may be synced. Reads the file the first
    // time (the checks an edit needs). Any thread.
    static QString syncRefusal(const QSharedPointer<OneBook> &book);

    // ---- sync runs and uploads (cloudmanager_sync.cpp, cloudmanager_upload.cpp) ----
    //
    // Every job runs on the cloud pool (CloudJobs), one request in flight, and changes the
    // lists of the book model on the GUI thread only. Its progress and failures land in the
    // book's BookSyncState; a job succeeded when it ends with an empty message.

    using SyncDone = std::function<void(QSharedPointer<OneBook>, QList<ConflictItem>)>;
    using BookDone = std::function<void(QSharedPointer<OneBook>)>;

    // One run: the pull stage (book record, cover, volumes and chapters; texts of chapters
    // never pulled only when fullPull), then the upload stage when asked and the pull left
    // no failure. Returns at once; done runs once at the end, on a pool thread (at once on
    // this thread while the application exits), with the conflicts the pull found.
    static void syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool fullPull,
                              SyncDone done);
    // The whole book: every volume and chapter record, then the texts the service asks for.
    // Only what changed here since the last sync is placed ("after" the record before it
    // here); the cloud keeps every other place, and records it has that this computer does
    // not know stay where they are.
    static void uploadBook(QSharedPointer<OneBook> book, BookDone done);
    // Only the given chapters with their volumes, placed as in uploadBook (the cloud's lists
    // asked first, for a book the cloud has). A run of its own
    // ("上传当前章节"): whatever an earlier run left, its texts are sent, and its failure
    // lines are its own.
    static void uploadCloudBook(QSharedPointer<OneBook> book,
                                const QList<QSharedPointer<OneChapter>> &chapters, BookDone done);
    // After a successful "uploadMsg": writes the cloud ids back (pass 1), then sends the
    // texts flagged "canUpload" (pass 2) unless the message already holds a failure.
    // sent is the record the answer is to: its times tell which ones the service bounded.
    static void uploadBookChapters(QSharedPointer<OneBook> book, const UploadBook &sent,
                                   const UploadBook &reply, BookDone done);

    // Each item as "● " + item + "\n", in order.
    static QString joinMessages(const QStringList &items);
    // The cloud-state icon and text of a book, volume or chapter.
    static void setCloudStatusButton(SvgToolButton *button, int status);
    static QString cloudStatusText(int status);
    static QString cloudStatusIcon(int status);
    // Appends one failure line (it carries its own line feeds) to the book's message.
    static void appendSyncMessage(const QSharedPointer<OneBook> &book, const QString &line);
    // A step of a running job: progress and text, running on, abort off. Announced at most
    // every 100 ms unless the running or abort flag changed, so a 2,000-chapter job posts
    // tens of events, not thousands.
    static void reportProgress(const QSharedPointer<OneBook> &book, float progress,
                               const QString &text);

    // Asked on the GUI thread before a pull moves more than half of a book's cloud chapters
    // to the recycle bin (they are absent from the cloud's list); false keeps them and says
    // so in the message. The standing form asks the author; tests install their own.
    using RecycleCheck =
        std::function<bool(const QSharedPointer<OneBook> &book, int count, int total)>;
    static void setRecycleCheck(RecycleCheck check);

    // A chapter whose cloud text a pull fetches: the local chapter, its cloud record, and
    // the local text's digest when the pull chose to fetch it (a save after that turns the
    // fetch into a conflict).
    struct TextFetch
    {
        QSharedPointer<OneChapter> chapter;
        UploadChap cloud;
        QString seenMd5;
    };

    // The cloud copy's live records as a listing of the book gives them.
    struct CloudLists
    {
        QSet<qint64> volumeIds;
        QSet<qint64> chapterIds;
        // The ordinary volumes, and each volume's chapters (by wire id), in their order.
        QList<qint64> volumeOrder;
        QHash<qint64, QList<qint64>> chapterOrder;
    };

private:
    // Ends a job on a book no sync may touch before any request: the job's title and the
    // refusal as its message. The author is told once: a book whose last job was refused
    // for the same reason is left as it is, without another announcement. True when
    // refused.
    static bool refuseSync(const QSharedPointer<OneBook> &book, const QString &title);
    static void runSync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool fullPull,
                        QList<ConflictItem> &conflicts);
    // Lines for the author that are no failure (a chapter moved to the recycle bin, an
    // edited one kept) go to the book's notes: they do not stop the upload stage.
    static void pullStage(const QSharedPointer<OneBook> &book, bool fullPull,
                          QList<ConflictItem> &conflicts);
    static void downloadBookChapters(const QSharedPointer<OneBook> &book, const UploadBook &cloud,
                                     bool fullPull, QList<ConflictItem> &conflicts);
    // Fetches the cloud text of each chapter (a volume's at a time) on the calling job: a
    // few requests on their way at once, the answers taken in the order asked. A text that
    // decodes becomes the chapter's text, the replaced one kept as a version, and only then
    // the cloud's text time and digest its cloud state; bus event 37 announces it. A refused
    // request, a text that does not decode ("解密数据失败") or one that cannot be written
    // ("写入章节失败") is a line "● 拉取章节【%1】失败，%2" in the book's message. A chapter
    // saved here since it was chosen is not overwritten: it joins conflicts. Texts are
    // stored in batches, so a full pull commits a few times per volume, not once a chapter.
    static void fetchChapterText(const QSharedPointer<OneBook> &book, const QList<TextFetch> &texts,
                                 QList<ConflictItem> &conflicts);
    // Sends the record and runs both passes on the calling job. Chapters changed here and
    // in the cloud are not sent: they go to conflicts, or without a list to the message.
    static void uploadNow(const QSharedPointer<OneBook> &book, const UploadBook &record,
                          QList<ConflictItem> *conflicts = nullptr);
    static void runUploadPasses(const QSharedPointer<OneBook> &book, const UploadBook &sent,
                                const UploadBook &reply, QList<ConflictItem> *conflicts = nullptr);
    // The whole book as one record; false when the application exits first. A book the
    // cloud has goes with only the places that changed here (see RecordPlaces). With the
    // cloud's lists, a chapter deleted in the cloud is left out unless it has changes
    // waiting, and so is a volume deleted there, unless it holds such a chapter; a record
    // that changed here but already follows in the cloud what it follows here is not
    // placed again.
    static bool buildBookRecord(const QSharedPointer<OneBook> &book, UploadBook *record,
                                const CloudLists *cloud = nullptr);
    // The record of an upload that no pull went before: the cloud's chapter list is asked
    // first (one request), so a chapter deleted there is not sent back.
    static bool buildUploadRecord(const QSharedPointer<OneBook> &book, UploadBook *record);
};
