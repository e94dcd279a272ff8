/*
 * Builds a docx by streaming a template archive into a new zip and replacing the text of one entry
 * on the way. make() reserves a temporary path, opens both archives, copies the entries in the
 * template's order, closes the output and only then commits it to the target path. Each failure in
 * make() leaves through fail(), which keeps the text for getError(), while Archives closes
 * whatever is still open.
 */
#include "book/chapterdocxmaker.h"

#include "book/atomicfilepath.h"
#include "book/booklogging.h"
#include "book/xmltext.h"
#include "book/zipentryinfo.h"
#include "core/pathutil.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <unzip.h>
#include <zip.h>

namespace {

const int kBufferSize = 8192;

// Closes what is open on every way out of make().
struct Archives
{
    unzFile in = nullptr;
    zipFile out = nullptr;
    bool inEntryOpen = false;
    bool outEntryOpen = false;

    // False when finishing the output failed: its last bytes and directory are written here.
    bool close()
    {
        // Entries are closed before the archives that hold them. Each close call stands to the
        // left of "&& ok", so it still runs after an earlier one failed.
        bool ok = true;
        if (inEntryOpen) {
            unzCloseCurrentFile(in);
            inEntryOpen = false;
        }
        if (outEntryOpen) {
            ok = zipCloseFileInZip(out) == ZIP_OK && ok;
            outEntryOpen = false;
        }
        if (in) {
            unzClose(in);
            in = nullptr;
        }
        if (out) {
            ok = zipClose(out, nullptr) == ZIP_OK && ok;
            out = nullptr;
        }
        return ok;
    }
    // Does nothing after an explicit close(), because that resets every flag and handle.
    ~Archives() { close(); }
};

} // namespace

ChapterDocxMaker::ChapterDocxMaker(const QString &path)
    : m_path(path)
{}

QString ChapterDocxMaker::getError() const
{
    return m_error;
}

QString ChapterDocxMaker::templatePath()
{
    return PathUtil::appDir() + QStringLiteral("/res/docx/docx.data");
}

bool ChapterDocxMaker::fail(const QString &error)
{
    m_error = error;
    qCCritical(lcBook).noquote() << "ChapterDocxMaker::make:" << error;
    return false;
}

QByteArray ChapterDocxMaker::fillDocument(const QByteArray &document, const QString &title,
                                          const QString &content)
{
    // Every run we open keeps its spaces: leading full-width or plain spaces indent the
    // lines of a novel and Word would otherwise drop them.
    const QString paragraphBreak =
        QStringLiteral("</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">");
    // Escaping comes before the breaks go in; the other way round the break markup would itself be
    // escaped and show up as text. "a\nb" becomes a, the break, then b: two paragraphs. The break
    // closes a text, a run and a paragraph, so the template must hold the content placeholder
    // inside exactly these.
    QString body = XmlText::escape(content);
    body.replace(QLatin1Char('\n'), paragraphBreak);
    return XmlText::fill(QString::fromUtf8(document),
                         {{QStringLiteral("title"), XmlText::escape(title)},
                          {QStringLiteral("content"), body}})
        .toUtf8();
}

bool ChapterDocxMaker::make(const QString &title, const QString &content)
{
    m_error.clear();
    // Written beside the target and moved over it at the end: an older file of that name
    // stays until the new one is whole.
    AtomicFilePath target(m_path);
    QString error;
    if (!target.reserve(nullptr)) {
        return fail(QStringLiteral("创建docx文件失败"));
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Declared after target and so destroyed before it: on an early return the output file is
    // closed before target goes away.
    Archives a;
    a.out = zipOpen64(QFile::encodeName(target.tempPath()).constData(), APPEND_STATUS_CREATE);
    if (!a.out) {
        return fail(QStringLiteral("创建docx文件失败"));
    }
    a.in = unzOpen64(QFile::encodeName(templatePath()).constData());
    if (!a.in) {
        a.close();
        return fail(QStringLiteral("打开 docx.data 失败"));
    }
    if (unzGoToFirstFile(a.in) != UNZ_OK) {
        return fail(QStringLiteral("调用 unzGoToFirstFile 失败"));
    }
    QByteArray buffer(kBufferSize, Qt::Uninitialized);
    const QString writeError = QStringLiteral("写入docx文件失败");
    for (;;) {
        char name[256];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(a.in, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            return fail(QStringLiteral("调用 unzGetCurrentFileInfo64 失败"));
        }
        if (unzOpenCurrentFile(a.in) != UNZ_OK) {
            return fail(QStringLiteral("调用 unzOpenCurrentFile 失败"));
        }
        a.inEntryOpen = true;
        const zip_fileinfo zi = zipEntryInfo(now);
        // The entry keeps its template name, since the parts of a docx refer to each other by
        // path.
        if (zipOpenNewFileInZip64(a.out, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
            return fail(QStringLiteral("创建zip内文件失败"));
        }
        a.outEntryOpen = true;
        // A damaged template or a full disk must not end as a document reported written.
        const bool isDocument = qstrcmp(name, "word/document.xml") == 0;
        QByteArray document;
        int n;
        while ((n = unzReadCurrentFile(a.in, buffer.data(), kBufferSize)) > 0) {
            // The main document is collected whole, because a placeholder could be split between
            // two reads; other entries pass straight through. An entry of 20000 bytes arrives as
            // 8192, 8192 and 3616, then 0 ends the loop.
            if (isDocument) {
                document.append(buffer.constData(), n);
            } else if (zipWriteInFileInZip(a.out, buffer.constData(), unsigned(n)) != ZIP_OK) {
                return fail(writeError);
            }
        }
        if (n < 0) {
            return fail(QStringLiteral("读取 docx.data 失败"));
        }
        if (isDocument) {
            const QByteArray filled = fillDocument(document, title, content);
            if (zipWriteInFileInZip(a.out, filled.constData(), unsigned(filled.size())) != ZIP_OK) {
                return fail(writeError);
            }
        }
        // Cleared before the call, so that when closing fails the destructor does not close the
        // same entry again. The output entry below follows the same order.
        a.inEntryOpen = false;
        // The check of the entry's checksum happens here.
        if (unzCloseCurrentFile(a.in) != UNZ_OK) {
            return fail(QStringLiteral("读取 docx.data 失败"));
        }
        a.outEntryOpen = false;
        if (zipCloseFileInZip(a.out) != ZIP_OK) {
            return fail(writeError);
        }
        if (unzGoToNextFile(a.in) != UNZ_OK) {
            break;
        }
    }
    // The zip's central directory is written only by this close, so the file must not be moved
    // over the target earlier.
    if (!a.close()) {
        return fail(writeError);
    }
    if (!target.commit(&error)) {
        return fail(error);
    }
    return true;
}
