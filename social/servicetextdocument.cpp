/*
 * Holds rich text in which only compiled-in resources may appear. Two barriers work together:
 * loadResource answers Qt's requests while the text is parsed and laid out, and
 * stripForeignResources then edits the parsed document so that foreign addresses do not survive
 * into its HTML either. openLink is independent of any document and decides which links reach the
 * desktop.
 */
#include "social/servicetextdocument.h"

#include "social/chatlog.h"

#include <QDesktopServices>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>

ServiceTextDocument::ServiceTextDocument(QObject *parent)
    : QTextDocument(parent)
{}

bool ServiceTextDocument::isResourceUrl(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0)
        return true;
    // A bare ":/res/…" parses as a relative path starting with ':'.
    return url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/"));
}

bool ServiceTextDocument::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The host is required because an address such as "http:page" has the right scheme and still
    // names no server.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool ServiceTextDocument::openLink(const QString &link)
{
    const QUrl url(link);
    if (!isOpenableLink(url)) {
        qCWarning(lcChat)
            << "ServiceTextDocument::openLink: refused a link that is not a web address";
        return false;
    }
    return QDesktopServices::openUrl(url);
}

QVariant ServiceTextDocument::loadResource(int type, const QUrl &name)
{
    // Both spellings end in the same file name: "qrc:/res/a.png" has the path "/res/a.png", while
    // ":/res/a.png" loses its colon and gets it back, and each opens ":/res/a.png".
    if (isResourceUrl(name)) {
        // Read here: the base class reads local files but not "qrc:" addresses.
        QFile file(QLatin1Char(':') +
                   (name.path().startsWith(QLatin1Char(':')) ? name.path().mid(1) : name.path()));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return QVariant();
    }
    // The base class is deliberately not asked, since it would read local files. An empty value
    // tells Qt that there is nothing to show.
    qCDebug(lcChat) << "ServiceTextDocument: refused a resource of type" << type;
    return QVariant();
}

void ServiceTextDocument::setServiceHtml(const QString &html)
{
    // The HTML has to be parsed first, as the stripping works on the resulting formats and not on
    // the markup.
    setHtml(html);
    stripForeignResources();
}

void ServiceTextDocument::stripForeignResources()
{
    auto foreign = [](const QTextFormat &format) {
        return format.hasProperty(QTextFormat::BackgroundImageUrl) &&
               !isResourceUrl(QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)));
    };
    // Images are only noted during the walk: removing text here would shift the positions of the
    // fragments still to come.
    QList<QPair<int, int>> images; // position, length
    QTextCursor cursor(this);
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (foreign(blockFormat)) {
            // setBlockFormat replaces the whole format, so a copy is used that lacks just this one
            // property.
            blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(blockFormat);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && !isResourceUrl(QUrl(format.toImageFormat().name()))) {
                images.append({fragment.position(), fragment.length()});
            } else if (foreign(format)) {
                QTextCharFormat clean = format;
                clean.clearProperty(QTextFormat::BackgroundImageUrl);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(),
                                   QTextCursor::KeepAnchor);
                cursor.setCharFormat(clean);
            }
        }
    }
    // Frames and tables carry backgrounds of their own.
    QList<QTextFrame *> frames{rootFrame()};
    // Works as a stack: each frame taken off puts its children on, so nested frames and tables are
    // reached at any depth.
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        frames.append(frame->childFrames());
        QTextFrameFormat format = frame->frameFormat();
        if (foreign(format)) {
            format.clearProperty(QTextFormat::BackgroundImageUrl);
            frame->setFrameFormat(format);
        }
    }
    // Removal runs from the back so that earlier positions stay right: with images at 3 and 10,
    // taking out 10 first leaves 3 where it was.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}
