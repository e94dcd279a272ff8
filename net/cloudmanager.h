#pragma once

#include "net/uploadchap.h"

#include <QByteArray>
#include <QPointer>
#include <QSharedPointer>
#include <functional>

class OneBook;
class OneChapter;
class SyncContext;

// The cloud sync engine: chapter transfer, the pull of one chapter and a book's job state.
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
};
