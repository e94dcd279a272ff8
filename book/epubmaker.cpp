/*
 * Writes an EPUB 2 book as a ZIP archive, entry by entry. open() starts the archive under a
 * temporary path, and the add methods then write each page or image at once while recording it in
 * m_manifest and, for volumes and chapters, in m_nav. close() turns those two records into the
 * information page, toc.ncx and content.opf, in that order, closes the archive and commits it to
 * the target path. The calls must therefore run open(), the add methods, close(), with a volume
 * added before its chapters. A method that returns false leaves its reason in m_error.
 */
#include "book/epubmaker.h"

#include "book/atomicfilepath.h"
#include "book/xmltext.h"
#include "book/zipentryinfo.h"

#include <QFile>
#include <QUuid>

#include <zip.h>

namespace {

// Chapter pages are XHTML 1.1 in the XHTML namespace: reading systems parse them as XML
// and a checker rejects pages that are not.
const char *const kChapterPage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"{language}\">\n"
    "    <head>\n        <title>{title}</title>\n    </head>\n"
    "    <body>\n        <h3>{title}</h3>{content}\n    </body>\n</html>\n";

// The {cover} slot stands on its own line of markup and takes either the whole image paragraph or
// nothing, so a book without a cover has no broken image here.
const char *const kInfoPage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"{language}\">\n"
    "<head>\n<title>书籍信息</title>\n</head>\n"
    "<body>\n"
    "{cover}"
    "<h1 style=\"text-align: center;\">《{title}》</h1>\n"
    "<h2 style=\"text-align: center;\">作者: {creator}</h2>\n"
    "<p>简介: {description}</p>\n"
    "<ul>\n"
    "<li class=\"copyright\">本电子书由 {contributor} 生成</li>\n"
    "<li class=\"copyright\">{contributor} - {publisher}</li>\n"
    "</ul>\n"
    "</body>\n</html>\n";

// The path climbs one folder because the information page is written as text/cover.html, while
// addCover() stores the image under images/.
const char *const kCoverImage =
    "<p style=\"text-align: center;\"><img alt=\"cover\" src=\"../images/cover.png\" "
    "width=\"120\" height=\"160\"/></p>\n";

// The full-path must equal the entry name writeOpf() uses. As content.opf lies at the root of the
// archive, entry names such as text/ch3.html serve unchanged as hrefs in the manifest and the NCX.
const char *const kContainer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "    <rootfiles>\n"
    "        <rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "    </rootfiles>\n"
    "</container>\n";

// For text between tags. Values placed inside double quotes go through attr() instead.
QString esc(const QString &text)
{
    return XmlText::escape(text);
}

QString attr(const QString &text)
{
    return XmlText::escape(text, true);
}

} // namespace

// The identifier and the time are fixed once per object: toc.ncx and content.opf must name the
// same identifier, and every entry carries the same time stamp. Two exports of one book get
// different identifiers.
EpubMaker::EpubMaker(const QString &path, const EpubBookInfo &info)
    : m_path(path)
    , m_info(info)
    , m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower())
    , m_time(QDateTime::currentDateTime())
{}

// Reached with an open archive only when close() was not called or gave up early. The handle is
// released without a commit to the target path.
EpubMaker::~EpubMaker()
{
    if (m_zip) {
        zipClose(m_zip, nullptr);
    }
}

// Calling it again while the archive is open changes nothing and returns true, so the two fixed
// entries are not written twice.
bool EpubMaker::open()
{
    if (m_zip) {
        return true;
    }
    m_target = std::make_unique<AtomicFilePath>(m_path);
    if (!m_target->reserve(&m_error))
        return false;
    m_zip = zipOpen64(QFile::encodeName(m_target->tempPath()).constData(), APPEND_STATUS_CREATE);
    if (!m_zip) {
        m_error = QStringLiteral("创建文件失败");
        return false;
    }
    // The EPUB container format wants this entry first and uncompressed, hence level 0 and its
    // place before all other writes.
    if (!writeEntry(QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip"), 0)) {
        m_error = QStringLiteral("创建mimetype失败");
        return false;
    }
    if (!writeEntry(QStringLiteral("META-INF/container.xml"), QByteArray(kContainer), -1)) {
        m_error = QStringLiteral("创建container.xml失败");
        return false;
    }
    return true;
}

// Writes one complete entry from memory. Level 0 stores the bytes as they are; -1 deflates them
// with zlib's default level. Empty data still makes an entry, of length zero.
bool EpubMaker::writeEntry(const QString &name, const QByteArray &data, int level)
{
    if (!m_zip) {
        m_error = QStringLiteral("Epub未打开");
        return false;
    }
    const zip_fileinfo info = zipEntryInfo(m_time);
    // The 32-bit entry form: a ZIP64 extra field on "mimetype" would hide the media type
    // from readers that look at the fixed offset of the first entry.
    if (zipOpenNewFileInZip(m_zip, QFile::encodeName(name).constData(), &info, nullptr, 0, nullptr,
                            0, nullptr, level == 0 ? 0 : Z_DEFLATED, level) != ZIP_OK) {
        m_error = QStringLiteral("创建ZIP内文件失败: ") + name;
        return false;
    }
    bool ok = true;
    if (!data.isEmpty() && zipWriteInFileInZip(m_zip, data.constData(),
                                               static_cast<unsigned>(data.size())) != ZIP_OK) {
        m_error = QStringLiteral("写入ZIP内文件数据失败:") + name;
        ok = false;
    }
    // The entry is closed even after a failed write, as minizip has one entry open at a time. The
    // first error text is kept, because it is nearer the cause.
    if (zipCloseFileInZip(m_zip) != ZIP_OK && ok) {
        m_error = QStringLiteral("关闭ZIP内文件失败:") + name;
        ok = false;
    }
    return ok;
}

// Must run before close(), which reads m_hasCover for the image on the information page and for
// the cover meta element in the OPF. The flag is set only after the image is written, so neither
// refers to an image that failed.
bool EpubMaker::addCover(const QByteArray &png)
{
    if (!writeEntry(QStringLiteral("images/cover.png"), png, -1)) {
        return false;
    }
    m_manifest.append({QStringLiteral("coverImg"), QStringLiteral("images/cover.png"),
                       QStringLiteral("image/png")});
    m_hasCover = true;
    return true;
}

// Writes nothing to the archive. The same NavPoint goes into m_nav, which keeps the reading order,
// and into m_volumes, which finds it by id, so chapters attached through the lookup show up in the
// navigation too.
bool EpubMaker::addVolume(const QString &volumeId, const QString &title)
{
    if (m_volumes.contains(volumeId)) {
        m_error = QStringLiteral("分卷重复: subId=") + volumeId;
        return false;
    }
    auto point = QSharedPointer<NavPoint>::create();
    point->isVolume = true;
    point->id = volumeId;
    // Volumes use up numbers as well: if the counter is 4 here, the next chapter becomes ch5.
    // Chapter numbers are thus unique but not consecutive.
    ++m_counter;
    point->title = title;
    m_nav.append(point);
    m_volumes.insert(volumeId, point);
    return true;
}

// An empty volumeId places the entry at the top level; any other must name a volume already added.
// An unknown volume fails before the counter or the navigation is changed.
bool EpubMaker::addNavPoint(const QString &id, const QString &title, const QString &href,
                            const QString &volumeId)
{
    auto point = QSharedPointer<NavPoint>::create();
    point->id = id;
    point->title = title;
    point->href = href;
    if (volumeId.isEmpty()) {
        ++m_counter;
        m_nav.append(point);
        return true;
    }
    const auto volume = m_volumes.value(volumeId);
    if (!volume) {
        m_error = QStringLiteral("未找到分卷: subId=") + volumeId;
        return false;
    }
    ++m_counter;
    // The volume borrows the page of its first chapter. The test has to come before the append
    // below, after which the list is never empty.
    if (volume->children.isEmpty()) {
        volume->href = href;
    }
    volume->children.append(point);
    return true;
}

bool EpubMaker::addChapter(const QString &title, const QString &text, const QString &volumeId)
{
    // The page's file keeps its numbered name; the id drops the folder because a slash is
    // not allowed in an XML id.
    const QString number = QString::number(m_counter);
    const QString id = QStringLiteral("ch") + number;
    const QString href = QStringLiteral("text/ch") + number + QStringLiteral(".html");
    // The number has to be read before this call, which advances m_counter for the next entry. The
    // navigation id equals the manifest id used below, so the spine's idref finds its item.
    if (!addNavPoint(id, title, href, volumeId)) {
        return false;
    }
    QString content;
    content.reserve(text.size() + text.size() / 8);
    // Each line becomes a paragraph and empty ones are kept: "a\n\nb" gives three, the middle one
    // empty, and an empty text gives one empty paragraph.
    for (const QStringView line : QStringView(text).split(u'\n')) {
        content += QLatin1String("\n<p>");
        content += esc(line.toString());
        content += QLatin1String("</p>");
    }
    // The title and each line are already escaped here; content is finished markup, and escaping
    // it again would show its tags as text.
    const QString page = XmlText::fill(QString::fromUtf8(kChapterPage),
                                       {{QStringLiteral("title"), esc(title)},
                                        {QStringLiteral("language"), attr(m_info.language)},
                                        {QStringLiteral("content"), content}});
    if (!writeEntry(href, page.toUtf8(), -1)) {
        return false;
    }
    m_manifest.append({id, href, QStringLiteral("application/xhtml+xml")});
    return true;
}

// The order matters: the information page adds itself to the manifest and the navigation,
// writeNcx() builds the spine from the navigation and adds toc.ncx to the manifest, and writeOpf()
// lists what both have gathered.
bool EpubMaker::close()
{
    if (!m_zip) {
        m_error = QStringLiteral("Epub未打开");
        return false;
    }
    if (!writeInfoPage()) {
        return false;
    }
    QString spine;
    if (!writeNcx(spine) || !writeOpf(spine)) {
        return false;
    }
    // The central directory is written here; a full disk shows up only now.
    const int rc = zipClose(m_zip, nullptr);
    // The handle is dropped before the result is checked, since zipClose releases it even on
    // failure and the destructor would otherwise close it a second time.
    m_zip = nullptr;
    if (rc != ZIP_OK) {
        m_error = QStringLiteral("关闭文件失败");
        return false;
    }
    return m_target->commit(&m_error);
}

QString EpubMaker::getError() const
{
    return m_error;
}

bool EpubMaker::writeInfoPage()
{
    const QString page = XmlText::fill(
        QString::fromUtf8(kInfoPage),
        {{QStringLiteral("title"), esc(m_info.title)},
         {QStringLiteral("creator"), esc(m_info.creator)},
         {QStringLiteral("description"), esc(m_info.description)},
         {QStringLiteral("contributor"), esc(m_info.contributor)},
         {QStringLiteral("publisher"), esc(m_info.publisher)},
         {QStringLiteral("language"), attr(m_info.language)},
         {QStringLiteral("cover"), m_hasCover ? QString::fromUtf8(kCoverImage) : QString()}});
    const QString href = QStringLiteral("text/cover.html");
    if (!writeEntry(href, page.toUtf8(), -1)) {
        return false;
    }
    m_manifest.append({QStringLiteral("coverPage"), href, QStringLiteral("application/xhtml+xml")});
    auto point = QSharedPointer<NavPoint>::create();
    point->id = QStringLiteral("coverPage");
    point->title = QStringLiteral("封面");
    point->href = href;
    // Put in front although it is written last of the pages: this makes it the first spine item
    // and gives it play order 1.
    m_nav.prepend(point);
    return true;
}

// Gives 2 as soon as one volume has a chapter, otherwise 1. Chapters hang only under top-level
// volumes, so there is no deeper level, and volumes without chapters don't count because the NCX
// omits them.
int EpubMaker::navDepth() const
{
    for (const auto &point : m_nav) {
        if (!point->children.isEmpty()) {
            return 2;
        }
    }
    return 1;
}

// Returns the navPoint elements and, in the same walk, appends the page references to spine. Both
// spine and orders are shared with the recursive call, so reading order and numbering run on
// across volumes.
QString EpubMaker::navPointsXml(const NavList &points, QString &spine,
                                QHash<QString, qint64> &orders) const
{
    // Readers step through the pages in play order: entries that open the same page (a
    // volume and its first chapter) share one number, and the numbers have no gaps.
    const auto orderOf = [&orders](const QString &href) {
        auto it = orders.constFind(href);
        if (it == orders.constEnd()) {
            // With the information page first and then a volume holding two chapters, the numbers
            // are 1 for the page, 2 for the volume and its first chapter, and 3 for the second
            // chapter.
            it = orders.insert(href, orders.size() + 1);
        }
        return it.value();
    };
    QString xml;
    for (const auto &point : points) {
        if (point->isVolume) {
            // A volume has no page of its own: it opens at its first chapter. One without
            // chapters has nothing to open and would point at no file, so it is left out.
            if (point->children.isEmpty()) {
                continue;
            }
            // The volume's number is the same whether its own argument or the nested call is
            // evaluated first, as both begin with the same href. Passing all values to one arg()
            // call also keeps a "%1" in a title from being taken for a placeholder.
            xml +=
                QStringLiteral("<navPoint id=\"%1\" playOrder=\"%2\"><navLabel><text>%3</text>"
                               "</navLabel><content src=\"%4\"/>%5</navPoint>\n")
                    .arg(attr(point->id), QString::number(orderOf(point->href)), esc(point->title),
                         attr(point->href), navPointsXml(point->children, spine, orders));
        } else {
            xml += QStringLiteral("<navPoint id=\"%1\" playOrder=\"%2\"><navLabel><text>%3</text>"
                                  "</navLabel><content src=\"%4\"/></navPoint>\n")
                       .arg(attr(point->id), QString::number(orderOf(point->href)),
                            esc(point->title), attr(point->href));
            // Only pages enter the spine. A volume's reference would list its first chapter twice.
            spine += QStringLiteral("<itemref idref=\"%1\"/>").arg(attr(point->id));
        }
    }
    return xml;
}

// Fills spine as a by-product, so it must run before writeOpf().
bool EpubMaker::writeNcx(QString &spine)
{
    // Must match the dc:identifier in writeOpf(), prefix included, for readers to pair the two
    // files.
    const QString uid = QStringLiteral("urn:uuid:") + m_uuid;
    QString ncx;
    ncx += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
                         "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
                         "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                         "<head>\n");
    ncx += QStringLiteral("<meta name=\"dtb:uid\" content=\"%1\"/>\n").arg(attr(uid));
    ncx += QStringLiteral("<meta name=\"dtb:depth\" content=\"%1\"/>\n").arg(navDepth());
    ncx += QLatin1String("<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
                         "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
                         "</head>\n");
    ncx += QStringLiteral("<docTitle><text>%1</text></docTitle>\n").arg(esc(m_info.title));
    ncx += QLatin1String("<navMap>\n");
    QHash<QString, qint64> orders;
    ncx += navPointsXml(m_nav, spine, orders);
    ncx += QLatin1String("</navMap>\n</ncx>\n");
    if (!writeEntry(QStringLiteral("toc.ncx"), ncx.toUtf8(), -1)) {
        return false;
    }
    // The id is the one the spine's toc attribute names in the OPF.
    m_manifest.append({QStringLiteral("ncx"), QStringLiteral("toc.ncx"),
                       QStringLiteral("application/x-dtbncx+xml")});
    return true;
}

// Comes last because it lists the manifest as it stands: an entry recorded after this would be in
// the archive but undeclared.
bool EpubMaker::writeOpf(const QString &spine)
{
    const QDate date = m_info.date.isValid() ? m_info.date : QDate::currentDate();
    QString opf;
    opf += QLatin1String(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"BookID\" "
        "version=\"2.0\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n");
    opf += QStringLiteral("<dc:identifier id=\"BookID\" opf:scheme=\"UUID\">urn:uuid:%1"
                          "</dc:identifier>\n")
               .arg(m_uuid);
    opf += QStringLiteral("<dc:title>%1</dc:title>\n").arg(esc(m_info.title));
    opf +=
        QStringLiteral("<dc:creator opf:role=\"aut\">%1</dc:creator>\n").arg(esc(m_info.creator));
    opf += QStringLiteral("<dc:contributor opf:role=\"bkp\">%1</dc:contributor>\n")
               .arg(esc(m_info.contributor));
    opf += QStringLiteral("<dc:publisher>%1</dc:publisher>\n").arg(esc(m_info.publisher));
    opf +=
        QStringLiteral("<dc:date>%1</dc:date>\n").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
    opf += QStringLiteral("<dc:subject>%1</dc:subject>\n").arg(esc(m_info.subject));
    opf += QStringLiteral("<dc:language>%1</dc:language>\n").arg(esc(m_info.language));
    opf += QStringLiteral("<dc:description>%1</dc:description>\n").arg(esc(m_info.description));
    opf += QStringLiteral("<dc:type>%1</dc:type>\n").arg(esc(m_info.type));
    if (m_hasCover) {
        // The content value is the manifest id given by addCover(), not a file name.
        opf += QLatin1String("<meta name=\"cover\" content=\"coverImg\"/>\n");
    }
    opf += QLatin1String("</metadata>\n<manifest>\n");
    for (const auto &item : m_manifest) {
        opf += QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"%3\"/>\n")
                   .arg(attr(item.id), attr(item.href), attr(item.mediaType));
    }
    opf += QLatin1String("</manifest>\n<spine toc=\"ncx\">\n");
    // Added as it is: its ids were escaped when navPointsXml() built it.
    opf += spine;
    opf += QStringLiteral("\n</spine>\n<guide>\n"
                          "<reference href=\"text/cover.html\" title=\"封面\" type=\"cover\"/>\n"
                          "</guide>\n</package>\n");
    return writeEntry(QStringLiteral("content.opf"), opf.toUtf8(), -1);
}
