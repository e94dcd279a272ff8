#include "book/bookexport.h"

#include "book/bookmanager.h"
#include "book/chapterdocxmaker.h"
#include "book/epubmaker.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/synccontext.h"
#include "core/lambdathread.h"
#include "core/settingutil.h"
#include "core/threadwait.h"
#include "net/cloudmanager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {

QMutex g_pullerLock;
BookExport::ChapterPuller g_puller;

BookExport::ChapterPuller chapterPuller()
{
    QMutexLocker lock(&g_pullerLock);
    if (g_puller) {
        return g_puller;
    }
    return &CloudManager::pullChapter;
}

// The state one job carries through its chapters.
class Job
{
public:
    explicit Job(ExportCallbacks callbacks)
        : m_callbacks(std::move(callbacks))
    {}

    void progress(int index, int count, const QString &text) const
    {
        if (m_callbacks.onProgress) {
            m_callbacks.onProgress(count > 0 ? float(index) / float(count) : 0.f, text);
        }
    }

    // Brings the text of a chapter that only the cloud has, then gives the chapter's text;
    // null (and the job fails, naming the chapter) when the text cannot be read: an
    // export never passes an unreadable chapter off as an empty one.
    QString chapterText(const QSharedPointer<OneChapter> &chapter, const QString &label, int index,
                        int count)
    {
        if (chapter->isTextOnlyInCloud()) {
            progress(index, count, QStringLiteral("【拉取云端】") + label);
            const QStringList errs = BookExport::pullChapterText(m_callbacks.receiver, chapter);
            if (!errs.isEmpty()) {
                fail(label + QStringLiteral(": ") + errs.first());
            }
        }
        progress(index, count, label);
        const QString text = chapter->getText();
        if (text.isNull()) {
            fail(label + QStringLiteral(": 章节正文无法读取: ") + chapter->lastError());
        }
        return text;
    }

    void fail(const QString &line) { m_errors += line + QLatin1Char('\n'); }
    bool failed() const { return !m_errors.isEmpty(); }

    // The path for a file of this job: two chapters whose cleaned names are equal get
    // "name (2)" and so on, instead of the later one replacing the earlier file.
    QString uniquePath(const QString &dir, const QString &name, const QString &suffix)
    {
        QString path = dir + QLatin1Char('/') + name + suffix;
        for (int n = 2; m_usedPaths.contains(path); ++n) {
            path = QStringLiteral("%1/%2 (%3)%4").arg(dir, name).arg(n).arg(suffix);
        }
        m_usedPaths.insert(path);
        return path;
    }

    void finish()
    {
        if (!m_callbacks.onFinish) {
            return;
        }
        QObject *receiver = m_callbacks.receiver.data();
        if (!receiver) {
            return; // the window that asked is gone; the files are written all the same
        }
        const bool ok = m_errors.isEmpty();
        QMetaObject::invokeMethod(
            receiver, [f = m_callbacks.onFinish, ok, e = m_errors]() { f(ok, e); },
            Qt::AutoConnection);
    }

private:
    ExportCallbacks m_callbacks;
    QString m_errors;
    QSet<QString> m_usedPaths;
};

QString label(const QSharedPointer<OneSubsection> &volume, const QSharedPointer<OneChapter> &c)
{
    return QStringLiteral("【%1】%2").arg(volume ? volume->name() : QString(), c->name());
}

// Writes all of the bytes or reports why not (a full disk shows up here or at the commit).
bool writeAll(QIODevice &file, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

// A text file written whole, beside its target and renamed over it at the end: false
// when opening, a write or the final rename failed (a full disk, a vanished folder).
bool writeTextFile(const QString &path, const QString &text, QString *error)
{
    // Unbuffered: a short write (a full disk) shows at once instead of vanishing in a flush.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("打开文件失败");
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("写入文件失败: ") + file.errorString();
        return false;
    }
    return true;
}

QString volumeDir(const QString &target, const QSharedPointer<OneSubsection> &volume)
{
    const QString dir =
        target + QLatin1Char('/') + BookExport::safeFileName(volume ? volume->name() : QString());
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir); // a failure shows as each chapter's failure to open its file
    }
    return dir;
}

void start(std::function<void()> job)
{
    // A job of its own: its end is reported by the job (Job::finish).
    LambdaThread::start(std::move(job), nullptr, nullptr);
}

QString signedInUserName()
{
    const QVariant stored =
        SettingUtil::value(QStringLiteral("Login"), QStringLiteral("UserMsg"), QVariant());
    const QByteArray json = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                     : stored.toString().toUtf8();
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("name")).toString();
}

// The cover as the shelf shows it, made from the stored bytes with QImage because a
// pixmap must not be touched outside the GUI thread.
QByteArray coverPng(const QSharedPointer<OneBook> &book)
{
    QImage image = QImage::fromData(book->getBookImageData());
    if (image.isNull()) {
        image.load(QStringLiteral(":/res/image/default_book_image.png"));
    }
    if (image.isNull()) {
        return QByteArray();
    }
    image = image.scaled(120, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

void runTxtFile(Job &job, const BookExport::Volumes &volumes, const QString &path)
{
    // Written beside the target and renamed over it only when every chapter went in.
    // Unbuffered: a short write (a full disk) shows at once instead of vanishing in a flush.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        job.fail(QStringLiteral("打开文件失败"));
        return;
    }
    bool ok = true;
    bool unreadable = false;
    for (const auto &volume : volumes) {
        ok = writeAll(file, volume->name() + QStringLiteral("\n\n"));
        const auto chapters = volume->getChapters();
        const int n = int(chapters.size());
        for (int i = 0; ok && i < n; ++i) {
            const auto &chapter = chapters.at(i);
            const QString text = job.chapterText(chapter, label(volume, chapter), i, n);
            if (text.isNull()) {
                unreadable = true; // the job already names the chapter
                break;
            }
            ok = writeAll(file,
                          chapter->name() + QStringLiteral("\n\n") + text + QStringLiteral("\n\n"));
        }
        if (!ok || unreadable) {
            break;
        }
    }
    if (!ok || unreadable) {
        if (!ok) {
            job.fail(QStringLiteral("写入文件失败: ") + file.errorString());
        }
        file.cancelWriting();
        return;
    }
    if (!file.commit()) {
        job.fail(QStringLiteral("写入文件失败: ") + file.errorString());
    }
}

void runChapterFiles(Job &job, const BookExport::Volumes &volumes, const QString &folder, bool docx)
{
    for (const auto &volume : volumes) {
        const QString dir = volumeDir(folder, volume);
        const auto chapters = volume->getChapters();
        const int n = int(chapters.size());
        for (int i = 0; i < n; ++i) {
            const auto &chapter = chapters.at(i);
            const QString name = label(volume, chapter);
            const QString text = job.chapterText(chapter, name, i, n);
            if (text.isNull()) {
                continue; // no file for a text that could not be read
            }
            const QString path =
                job.uniquePath(dir, BookExport::safeFileName(chapter->name()),
                               docx ? QStringLiteral(".docx") : QStringLiteral(".txt"));
            if (docx) {
                ChapterDocxMaker maker(path);
                if (!maker.make(chapter->name(), text)) {
                    job.fail(name + QStringLiteral(": ") + maker.getError());
                }
            } else {
                QString error;
                if (!writeTextFile(path, text, &error)) {
                    job.fail(name + QStringLiteral(": ") + error);
                }
            }
        }
    }
}

void runDocxFile(Job &job, const BookExport::Chapters &chapters, const QString &target, bool isFile)
{
    const int n = int(chapters.size());
    for (int i = 0; i < n; ++i) {
        const auto &chapter = chapters.at(i);
        const auto volume = chapter->getSubsection().toStrongRef();
        const QString path = isFile ? target
                                    : job.uniquePath(volumeDir(target, volume),
                                                     BookExport::safeFileName(chapter->name()),
                                                     QStringLiteral(".docx"));
        const QString name = label(volume, chapter);
        const QString text = job.chapterText(chapter, name, i, n);
        if (text.isNull()) {
            continue;
        }
        ChapterDocxMaker maker(path);
        if (!maker.make(chapter->name(), text)) {
            job.fail(name + QStringLiteral(": ") + maker.getError());
        }
    }
}

void runEpub(Job &job, const QSharedPointer<OneBook> &book, const QString &path)
{
    EpubBookInfo info;
    info.title = book->getBookName();
    info.creator = signedInUserName();
    info.description = book->getIntroduction();
    info.contributor = QStringLiteral("PennoraPC端");
    info.publisher =
        SettingUtil::value(QStringLiteral("Export"), QStringLiteral("publisher"), QString())
            .toString();
    info.language = QStringLiteral("zh-CN");
    EpubMaker maker(path, info);
    if (!maker.open()) {
        job.fail(maker.getError());
        return;
    }
    // A failed cover ends the book at once; the volumes are skipped.
    const QByteArray cover = coverPng(book);
    const bool coverOk = cover.isEmpty() || maker.addCover(cover);
    if (!coverOk) {
        maker.close();
        job.fail(maker.getError());
    }
    const auto volumes = coverOk ? book->getSubsections() : BookExport::Volumes();
    bool unreadable = false;
    for (const auto &volume : volumes) {
        const QString volumeId = QStringLiteral("sub") + QString::number(volume->id().toLongLong());
        if (!maker.addVolume(volumeId, volume->name())) {
            job.fail(QStringLiteral("导出分卷【") + volume->name() + QStringLiteral("】失败: ") +
                     maker.getError());
            continue;
        }
        const auto chapters = volume->getChapters();
        const int n = int(chapters.size());
        for (int i = 0; i < n; ++i) {
            const auto &chapter = chapters.at(i);
            const QString text = job.chapterText(chapter, label(volume, chapter), i, n);
            if (text.isNull()) {
                unreadable = true;
                continue;
            }
            if (!maker.addChapter(chapter->name(), text, volumeId)) {
                job.fail(QStringLiteral("导出章节【") + chapter->name() +
                         QStringLiteral("】失败: ") + maker.getError());
            }
        }
    }
    // A book with a chapter missing is not written at all.
    if (unreadable) {
        return; // the maker drops its temporary file
    }
    if (!maker.close()) {
        job.fail(maker.getError());
    }
}

} // namespace

QString BookExport::safeFileName(const QString &name)
{
    QString clean = BookManager::toLegalFileName(name);
    // A NUL ends the name for the system, other control characters make names no file
    // manager shows: both go.
    clean.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    // Every common file system takes 255 bytes per name; 60 characters of up to four UTF-8
    // bytes leave room for " (n)" and the suffix. A surrogate pair stays whole.
    constexpr int kMaxCharacters = 60;
    int characters = 0;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        if (clean.at(i).isHighSurrogate() && i + 1 < clean.size() &&
            clean.at(i + 1).isLowSurrogate())
            ++i;
        if (++characters == kMaxCharacters) {
            clean.truncate(i + 1);
            break;
        }
    }
    // "", "." and ".." would name the folder itself or its parent.
    if (std::all_of(clean.cbegin(), clean.cend(), [](QChar c) { return c == QLatin1Char('.'); })) {
        clean.prepend(QLatin1Char('_'));
    }
    return clean;
}

void BookExport::exportTxtFile(QObject *receiver, const Volumes &volumes, const QString &path,
                               ExportCallbacks callbacks)
{
    callbacks.receiver = receiver;
    start([volumes, path, callbacks]() {
        Job job(callbacks);
        runTxtFile(job, volumes, path);
        job.finish();
    });
}

void BookExport::exportTxtChapters(QObject *receiver, const Volumes &volumes, const QString &folder,
                                   ExportCallbacks callbacks)
{
    callbacks.receiver = receiver;
    start([volumes, folder, callbacks]() {
        Job job(callbacks);
        runChapterFiles(job, volumes, folder, false);
        job.finish();
    });
}

void BookExport::exportDocxChapters(QObject *receiver, const Volumes &volumes,
                                    const QString &folder, ExportCallbacks callbacks)
{
    callbacks.receiver = receiver;
    start([volumes, folder, callbacks]() {
        Job job(callbacks);
        runChapterFiles(job, volumes, folder, true);
        job.finish();
    });
}

void BookExport::exportDocxFile(QObject *receiver, const Chapters &chapters, const QString &target,
                                int isFile, ExportCallbacks callbacks)
{
    callbacks.receiver = receiver;
    start([chapters, target, isFile, callbacks]() {
        Job job(callbacks);
        runDocxFile(job, chapters, target, isFile != 0);
        job.finish();
    });
}

void BookExport::exportEpub(QObject *receiver, const QSharedPointer<OneBook> &book,
                            const QString &path, ExportCallbacks callbacks)
{
    callbacks.receiver = receiver;
    start([book, path, callbacks]() {
        Job job(callbacks);
        runEpub(job, book, path);
        job.finish();
    });
}

QStringList BookExport::pullChapterText(QObject *owner, const QSharedPointer<OneChapter> &chapter)
{
    ThreadWait latch(1);
    auto *context = new SyncContext(QPointer<QObject>(owner), chapter->getBook());
    chapterPuller()(
        QPointer<SyncContext>(context), chapter, false,
        [&latch](QPointer<SyncContext>) { latch.down(); }, std::function<void()>());
    QStringList errors;
    if (latch.wait() > 0) {
        errors << QStringLiteral("拉取云端章节被中断");
    }
    errors += context->errors;
    delete context;
    return errors;
}

void BookExport::setChapterPuller(ChapterPuller puller)
{
    QMutexLocker lock(&g_pullerLock);
    g_puller = std::move(puller);
}
