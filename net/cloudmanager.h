#pragma once

#include "net/uploadchap.h"

#include <QByteArray>
#include <QPointer>
#include <QSharedPointer>
#include <functional>

class OneBook;
class OneChapter;
class SyncContext;

// The cloud sync engine. Only the pull of one chapter exists yet, and it cannot reach
// the service: it reports so through the context, the way a failed request does.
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

    // Pulls the chapter's cloud text into the book; the outcome lands in the context and
    // done (then onPulled after a stored text) runs in the context's thread. Returns at once.
    static void pullChapter(QPointer<SyncContext> context, QSharedPointer<OneChapter> chapter,
                            bool collectConflicts, PullDone done, std::function<void()> onPulled);

    static QString pullUnavailableText();

    // The writers of a book's job state; both announce the change as bus event 8 with the
    // book. Any thread. beginSync starts a run: the title, no progress, no message, abort
    // off, and the text unless it is a null string.
    static void beginSync(const QSharedPointer<OneBook> &book, const QString &title,
                          const QString &text);
    // A null text or message leaves the old one; a running job clears abort.
    static void setSyncProgress(const QSharedPointer<OneBook> &book, bool running, float progress,
                                const QString &text, const QString &message);
};
