#include "book/createbookfromtxtthread.h"

#include "book/booklogging.h"
#include "book/bookmanager.h"
#include "book/importfiles.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/txtbookparser.h"
#include "db/dbutil.h"

#include <QFileInfo>
#include <QPixmap>

#include <algorithm>

namespace {

const int kStepsPerCommit = 500;

std::function<void(int)> &stepHook()
{
    static std::function<void(int)> hook;
    return hook;
}

std::function<void(const QString &)> &placedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// The chapters whose name or text holds bytes that could not be decoded; a replacement
// character the file holds as text is no such byte. By name: the author finds them in the
// catalogue.
QStringList undecodedChapters(const TxtBookParser::Result &r)
{
    QStringList names;
    for (const auto &v : r.volumes) {
        for (const auto &c : v.chapters) {
            if (c.undecoded)
                names << c.name;
        }
    }
    return names;
}

// What the import decided on its own, for the author: "完成", and after a line feed one
// line for each decision.
QString finishMessage(const TxtBookParser::Result &r, const QString &encoding, int undecoded)
{
    QStringList notes;
    if (encoding == QLatin1String("GB18030")) {
        notes << QStringLiteral("文件按GB18030编码读取");
    }
    if (r.heldTexts > 0) {
        notes << QStringLiteral("%1处分卷标题后、章节标题前的文字已另存为以分卷命名的章节")
                     .arg(r.heldTexts);
    }
    if (r.splitChapters > 0) {
        notes << QStringLiteral("%1个超过%2字的章节已分成多章（标题后加“（续1）”等）保存：%3")
                     .arg(r.splitChapters)
                     .arg(TxtBookParser::kMaxChapterLength)
                     .arg(ImportFiles::namedList(r.splitNames));
    }
    if (undecoded > 0) {
        const QStringList chapters = undecodedChapters(r);
        notes << QStringLiteral("%1个字节无法按%2识别，已替换为“\uFFFD”，在%3章中：%4")
                     .arg(undecoded)
                     .arg(encoding)
                     .arg(chapters.size())
                     .arg(ImportFiles::namedList(chapters));
    }
    return notes.isEmpty() ? QStringLiteral("完成")
                           : QStringLiteral("完成\n") + notes.join(QLatin1Char('\n'));
}

} // namespace

void CreateBookFromTxtThread::setStepHook(std::function<void(int)> hook)
{
    stepHook() = std::move(hook);
}

void CreateBookFromTxtThread::setPlacedHook(std::function<void(const QString &)> hook)
{
    placedHook() = std::move(hook);
}

CreateBookFromTxtThread *CreateBookFromTxtThread::create(const QString &path, qint64 userId,
                                                         const QString *groupName)
{
    auto *thread = new CreateBookFromTxtThread(path, userId, groupName);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

CreateBookFromTxtThread::CreateBookFromTxtThread(const QString &path, qint64 userId,
                                                 const QString *groupName)
    : m_userId(userId)
    , m_file(path)
    , m_groupName(groupName)
{}

void CreateBookFromTxtThread::report(const QSharedPointer<OneBook> &book, int line, int lineCount,
                                     const QString &text, bool force)
{
    // A progress bar shows no more than a thousand steps; every line queued to the GUI
    // thread would flood it on a long novel.
    const float progress = lineCount > 0 ? float(line) / float(lineCount) : 0.f;
    const int permille = int(progress * 1000);
    if (!force && permille == m_lastPermille) {
        return;
    }
    m_lastPermille = permille;
    book->getSyncState().setProgress(progress, text);
    emit onProgress(book, progress, text);
}

void CreateBookFromTxtThread::fill(const QSharedPointer<OneBook> &book,
                                   const TxtBookParser::Result &plan)
{
    // One step per volume or chapter, in the order they appear in the file.
    struct Step
    {
        const TxtBookParser::Volume *volume;
        const TxtBookParser::Chapter *chapter; // null: create the volume
    };
    QList<Step> steps;
    steps.reserve(plan.chapterCount + plan.volumes.size());
    for (const auto &v : plan.volumes) {
        steps.append({&v, nullptr});
        for (const auto &c : v.chapters) {
            steps.append({&v, &c});
        }
    }

    QSharedPointer<OneSubsection> volume;
    const auto runStep = [&](const Step &step) {
        if (!step.chapter) {
            const auto &volumes = book->getSubsections();
            volume =
                book->insertSubsectionToNext(volumes.size() - 1, step.volume->name, 0, QDateTime());
            if (!volume) {
                throw QStringLiteral("创建分卷失败");
            }
            report(book, step.volume->line, plan.lineCount, step.volume->name, true);
            return;
        }
        const TxtBookParser::Chapter &c = *step.chapter;
        const auto &chapters = volume->getChapters();
        const auto chapter = volume->insertChapterToNext(chapters.size() - 1, c.name, 0, QString(),
                                                         QDateTime(), QDateTime());
        // Inside a batch a failed chapter rolls the batch back, so the import stops here
        // and says so rather than going on without it.
        if (!chapter) {
            throw QStringLiteral("创建章节【%1】失败").arg(c.name);
        }
        if (c.hasText && !chapter->setText(c.text)) {
            throw QStringLiteral("保存章节【%1】失败：%2").arg(c.name, chapter->lastError());
        }
        report(book, c.line, plan.lineCount, c.name);
    };

    // One commit per chapter makes a long novel take minutes; one for the whole book
    // would hold the file locked for all of it.
    const QString bookPath = book->getMaster()->path;
    for (int from = 0; from < steps.size(); from += kStepsPerCommit) {
        const int to = std::min(int(steps.size()), from + kStepsPerCommit);
        DBUtil::transaction(bookPath, [&]() {
            for (int i = from; i < to; ++i) {
                runStep(steps.at(i));
            }
        });
        if (stepHook()) {
            stepHook()(to);
        }
    }

    // The shelf's card names the chapter written last, as after a save in the editor.
    for (auto v = plan.volumes.crbegin(); v != plan.volumes.crend(); ++v) {
        if (v->chapters.isEmpty()) {
            continue;
        }
        if (!book->setProgress(v->chapters.last().name)) {
            qCWarning(lcBook).noquote() << "CreateBookFromTxtThread: last chapter not noted:"
                                        << book->getMaster()->lastError();
        }
        break;
    }
}

void CreateBookFromTxtThread::run()
{
    if (!m_file.exists()) {
        emit onFinish(QSharedPointer<OneBook>(), false, QStringLiteral("文件不存在"));
        return;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        emit onFinish(QSharedPointer<OneBook>(), false,
                      QStringLiteral("文件打开失败：") + m_file.errorString());
        return;
    }
    QSharedPointer<OneBook> book;
    QString importPath;
    try {
        // The file is read and understood before a book is made for it: a file that is
        // no text leaves no empty book behind.
        const QByteArray bytes = m_file.readAll();
        if (m_file.error() != QFileDevice::NoError) {
            throw QStringLiteral("文件读取失败：") + m_file.errorString();
        }
        QString encoding;
        int undecoded = 0;
        QList<int> badLines;
        const QString text = TxtBookParser::decode(bytes, &encoding, &undecoded, &badLines);
        if (!TxtBookParser::isReadableText(text)) {
            throw QStringLiteral(
                "无法识别文件编码，请将文件另存为UTF-8或GB18030编码的文本后再导入");
        }
        const TxtBookParser::Result plan = TxtBookParser::parse(text, badLines);

        QString name = QFileInfo(m_file.fileName()).fileName();
        const QString suffix = QFileInfo(name).suffix();
        if (!suffix.isEmpty()) {
            name.remove(QLatin1Char('.') + suffix);
        }
        // Built where no listing looks, and moved into place once whole.
        QString why;
        book =
            ImportFiles::createBook(name, m_userId, m_groupName ? *m_groupName : QString(), &why);
        if (!book) {
            throw DBUtil::isDiskFull(why)
                ? QStringLiteral("书籍文件创建失败（%1）").arg(DBUtil::diskFullText())
                : QStringLiteral("书籍文件创建失败");
        }
        importPath = book->getMaster()->path;
        book->getSyncState().start(QStringLiteral("导入TXT"));
        emit onCreatedBook(book);

        fill(book, plan);
        m_file.close();
        // The run stays marked until the receiver of onFinish swaps the book: the file is
        // renamed away now, and nothing may open it under its old name.
        book->close();
        QString error;
        const QString placed = ImportFiles::finish(importPath, &error);
        if (placed.isEmpty()) {
            throw QStringLiteral("书籍文件保存失败：") + error;
        }
        importPath.clear();
        // The book as the shelf keeps it from now on; null when the moved file does not
        // open here (the shelf then lists it with the others).
        const QSharedPointer<OneBook> done = BookManager::openOneBook(QFile(placed));
        if (placedHook()) {
            placedHook()(placed);
        }
        emit onFinish(done, true, finishMessage(plan, encoding, undecoded));
    } catch (const QString &error) {
        qCCritical(lcBook).noquote() << "CreateBookFromTxtThread::run:" << error;
        m_file.close();
        if (book) {
            book->getSyncState().setMessage(error);
            book->close();
        }
        // Nothing half imported stays: the text file is still there to import again.
        if (!importPath.isEmpty()) {
            ImportFiles::discard(importPath);
        }
        emit onFinish(QSharedPointer<OneBook>(), false, QStringLiteral("创建失败：") + error);
    }
}
