/*
 * Tests the EPUB writer by building small books on disk and reading them back as ZIP entries and
 * parsed XML. The usual path is open, addCover, addVolume, addChapter and close on an EpubMaker,
 * then readZip and findEntry to reach a document, and the local helpers to pull out navigation
 * rows, attribute values and element texts. A chapter names its volume by id, so the volume has to
 * be added first. Refused calls are checked by their false result and by getError. When epubcheck
 * is installed, one more book is handed to it for an outside opinion.
 */
#include "book/epubmaker.h"
#include "tests/book/ziparchive.h"
#include "tests/support/testworld.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// One navPoint of the NCX, flattened: nesting survives only as depth, which is 1 for an outermost
// point.
struct NavRow
{
    QString id;
    qint64 playOrder;
    QString src;
    int depth;
};

// Walks the NCX once, raising depth at a navPoint's start and lowering it at its end, so rows come
// out in document order with parents before children.
QList<NavRow> navRows(const QByteArray &ncx)
{
    QList<NavRow> rows;
    QXmlStreamReader r(ncx);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("navPoint")) {
            ++depth;
            rows.append({r.attributes().value("id").toString(),
                         r.attributes().value("playOrder").toLongLong(), QString(), depth});
        } else if (r.isEndElement() && r.name() == QLatin1String("navPoint")) {
            --depth;
        } else if (r.isStartElement() && r.name() == QLatin1String("content")) {
            // The content element belongs to the navPoint opened last. This holds because a
            // point's own content stands before its nested points; after a nested point it would
            // overwrite the child's src.
            rows.last().src = r.attributes().value("src").toString();
        }
    }
    return rows;
}

// Collects the attribute from every matching element in document order. An element without the
// attribute still adds an empty string, so positions match the elements.
QStringList attributeValues(const QByteArray &xml, const QString &element, const QString &attr)
{
    QStringList values;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        // name() leaves out the namespace prefix, so asking for "identifier" also finds
        // dc:identifier.
        if (r.isStartElement() && r.name() == element) {
            values << r.attributes().value(attr).toString();
        }
    }
    return values;
}

QStringList elementTexts(const QByteArray &xml, const QString &element)
{
    QStringList texts;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == element) {
            // Reads on to the matching end tag and folds in the text of inline children. Entities
            // are already decoded, so the result compares directly with the text given to the
            // maker.
            texts << r.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    return texts;
}

QString opfIdentifier(const QByteArray &opf)
{
    const QStringList ids = elementTexts(opf, QStringLiteral("identifier"));
    // value(0) gives an empty string when there is no identifier, so a caller's comparison fails
    // instead of the index asserting.
    return ids.value(0);
}

// Metadata shared by the tests. Only the title varies by argument; escapesEveryDocument overwrites
// further fields in its own copy.
EpubBookInfo info(const QString &title = QStringLiteral("测试之书"))
{
    EpubBookInfo i;
    i.title = title;
    i.creator = QStringLiteral("作者甲");
    i.description = QStringLiteral("一本书的简介");
    i.contributor = QStringLiteral("PennoraPC端");
    i.publisher = QStringLiteral("https://example.org");
    i.language = QStringLiteral("zh-CN");
    return i;
}

// Encodes a real 12 by 16 image in memory, so that the cover bytes are a valid PNG for epubcheck
// too.
QByteArray tinyPng()
{
    QImage img(12, 16, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// epubcheck ships as an executable jar; without a jar launcher registered it needs java.
bool epubcheckCommand(QString *program, QStringList *args)
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("epubcheck"));
    if (found.isEmpty()) {
        return false;
    }
    // Resolves symbolic links first: a command called epubcheck may be a link to a jar, and only
    // the real name shows the .jar ending.
    const QString target = QFileInfo(found).canonicalFilePath();
    if (target.endsWith(QLatin1String(".jar"))) {
        const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
        if (java.isEmpty()) {
            // Both outputs stay untouched on failure, so the caller may use them only after a true
            // result.
            return false;
        }
        *program = java;
        *args = {QStringLiteral("-jar"), target};
    } else {
        *program = found;
        args->clear();
    }
    return true;
}

} // namespace

// Each test writes to a file name of its own, so none depends on another having run. The rows of
// paragraphs do share one file, which every row writes anew.
class TestEpubMaker : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndNavigation();
    void paragraphs_data();
    void paragraphs();
    void escapesEveryDocument();
    void failures();
    void fullDiskReportsFailure();
    void passesEpubcheck();
};

// Builds two volumes with one chapter each and checks the whole package: entry order, compression,
// navigation, reading order and identifiers.
void TestEpubMaker::layoutAndNavigation()
{
    const QString path = TestWorld::instance()->path("two.epub");
    EpubMaker maker(path, info());
    QVERIFY(maker.open());
    QVERIFY(maker.open()); // already open: nothing happens
    QVERIFY(maker.addCover(tinyPng()));
    QVERIFY(maker.addVolume("sub1", "第一卷"));
    QVERIFY(maker.addChapter("第一章", "甲", "sub1"));
    QVERIFY(maker.addVolume("sub2", "第二卷"));
    QVERIFY(maker.addChapter("第二章", "乙", "sub2"));
    QVERIFY2(maker.close(), qPrintable(maker.getError()));

    bool ok = false;
    const auto entries = readZip(path, &ok);
    QVERIFY(ok);
    QStringList names;
    for (const auto &e : entries) {
        names << e.name;
    }
    // Volumes and chapters share one counter: sub1 takes 1, its chapter 2, sub2 takes 3 and its
    // chapter 4. Volumes have no page, hence only ch2 and ch4. The cover does not count.
    QCOMPARE(names,
             QStringList({"mimetype", "META-INF/container.xml", "images/cover.png", "text/ch2.html",
                          "text/ch4.html", "text/cover.html", "toc.ncx", "content.opf"}));
    // Method 0 is stored and 8 is deflated. The EPUB container format wants the mimetype first and
    // uncompressed; here everything after it is deflated, the PNG included.
    QCOMPARE(entries[0].method, 0);
    QCOMPARE(entries[0].data, QByteArray("application/epub+zip"));
    for (int i = 1; i < entries.size(); ++i) {
        QCOMPARE(entries[i].method, 8);
    }
    // The mimetype must sit at its fixed offset: no extra field in its local header.
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // A ZIP local header has 30 fixed bytes, then the name (8 bytes) and the data (20 bytes),
    // which makes 58. An extra field would push the data back and break this comparison.
    QCOMPARE(raw.read(58).mid(30), QByteArray("mimetypeapplication/epub+zip"));

    const auto rows = navRows(findEntry(entries, "toc.ncx")->data);
    QCOMPARE(rows.size(), 5);
    // A volume opens at its first chapter's page and so shares that page's play order.
    const QList<QList<QVariant>> expected = {{"coverPage", 1, "text/cover.html", 1},
                                             {"sub1", 2, "text/ch2.html", 1},
                                             {"ch2", 2, "text/ch2.html", 2},
                                             {"sub2", 3, "text/ch4.html", 1},
                                             {"ch4", 3, "text/ch4.html", 2}};
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].id, expected[i][0].toString());
        QCOMPARE(rows[i].playOrder, expected[i][1].toLongLong());
        QCOMPARE(rows[i].src, expected[i][2].toString());
        QCOMPARE(rows[i].depth, expected[i][3].toInt());
    }
    const QByteArray opf = findEntry(entries, "content.opf")->data;
    // The spine gives the reading order, so the cover page leads. The manifest below follows the
    // archive order instead, without the mimetype, the container file and the OPF itself.
    QCOMPARE(attributeValues(opf, "itemref", "idref"), QStringList({"coverPage", "ch2", "ch4"}));
    QCOMPARE(attributeValues(opf, "item", "href"),
             QStringList({"images/cover.png", "text/ch2.html", "text/ch4.html", "text/cover.html",
                          "toc.ncx"}));
    const QStringList uid = attributeValues(findEntry(entries, "toc.ncx")->data, "meta", "content");
    QVERIFY(opfIdentifier(opf).startsWith("urn:uuid:"));
    // The first meta of the NCX has to repeat the package identifier, which ties the two documents
    // together.
    QCOMPARE(uid.value(0), opfIdentifier(opf));
    QCOMPARE(elementTexts(opf, "date").value(0), QDate::currentDate().toString("yyyy-MM-dd"));
}

void TestEpubMaker::paragraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("three lines") << "一\n二\n三" << QStringList({"一", "二", "三"});
    QTest::newRow("empty line kept") << "一\n\n三" << QStringList({"一", "", "三"});
    // A trailing line feed starts one more, empty paragraph: one line feed gives two paragraphs.
    // Likewise an empty text gives one empty paragraph, not none.
    QTest::newRow("ends with line feed") << "一\n" << QStringList({"一", ""});
    QTest::newRow("empty text") << "" << QStringList({""});
    QTest::newRow("leading spaces")
        << "\u3000\u3000缩进\n  空格" << QStringList({"\u3000\u3000缩进", "  空格"});
    QTest::newRow("markup-like text")
        << "a<b>&c</b>\n{title}" << QStringList({"a<b>&c</b>", "{title}"});
    // The literal is split because a hex escape takes all hex digits that follow: "\x01b" would be
    // a single character. XML 1.0 forbids U+0001, U+001F and U+FFFF, so only "abc" may remain.
    QTest::newRow("forbidden characters") << QString("a\x01"
                                                     "b\x1f") +
                                                 QChar(0xFFFF) + "c"
                                          << QStringList({"abc"});
}

void TestEpubMaker::paragraphs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const QString path = TestWorld::instance()->path("para.epub");
    EpubMaker maker(path, info());
    QVERIFY(maker.open());
    QVERIFY(maker.addVolume("sub1", "卷"));
    QVERIFY(maker.addChapter("章", text, "sub1"));
    QVERIFY(maker.close());
    const auto entries = readZip(path);
    // The volume takes number 1, so the only chapter is always ch2.
    const QByteArray page = findEntry(entries, "text/ch2.html")->data;
    QCOMPARE(xmlError(page), QString());
    QCOMPARE(elementTexts(page, "p"), expected);
    QCOMPARE(elementTexts(page, "h3"), QStringList({"章"}));
}

void TestEpubMaker::escapesEveryDocument()
{
    // Mixes XML's special characters with text shaped like template placeholders. Both must come
    // out literally, so a value already filled in must not be searched for placeholders again.
    const QString nasty = QStringLiteral("A&B <C> \"D\" {content} {title}");
    const QString path = TestWorld::instance()->path("nasty.epub");
    EpubBookInfo i = info(nasty);
    i.creator = nasty;
    i.description = nasty;
    i.publisher = nasty;
    EpubMaker maker(path, i);
    QVERIFY(maker.open());
    QVERIFY(maker.addCover(tinyPng()));
    QVERIFY(maker.addVolume("sub1", nasty));
    QVERIFY(maker.addChapter(nasty, nasty, "sub1"));
    QVERIFY(maker.close());
    const auto entries = readZip(path);
    // Seven entries: mimetype, container, cover image, one chapter page, cover page, NCX and OPF.
    QCOMPARE(entries.size(), 7);
    for (const auto &e : entries) {
        if (e.name.endsWith(".xml") || e.name.endsWith(".html") || e.name.endsWith(".ncx") ||
            e.name.endsWith(".opf")) {
            QVERIFY2(xmlError(e.data).isEmpty(), qPrintable(e.name + ": " + xmlError(e.data)));
        }
    }
    const QByteArray page = findEntry(entries, "text/ch2.html")->data;
    QCOMPARE(elementTexts(page, "title"), QStringList({nasty}));
    QCOMPARE(elementTexts(page, "p"), QStringList({nasty}));
    // In document order these are the book title, the cover label, the volume and the chapter.
    QCOMPARE(elementTexts(findEntry(entries, "toc.ncx")->data, "text"),
             QStringList({nasty, "封面", nasty, nasty}));
    const QByteArray opf = findEntry(entries, "content.opf")->data;
    QCOMPARE(elementTexts(opf, "title"), QStringList({nasty}));
    QCOMPARE(elementTexts(opf, "creator"), QStringList({nasty}));
    const QByteArray cover = findEntry(entries, "text/cover.html")->data;
    QCOMPARE(elementTexts(cover, "h1"), QStringList({"《" + nasty + "》"}));
}

void TestEpubMaker::failures()
{
    const QString path = TestWorld::instance()->path("fail.epub");
    EpubMaker maker(path, info());
    // Nothing may be added before open, and close after close fails in the same way with the same
    // message.
    QVERIFY(!maker.addCover(tinyPng()));
    QCOMPARE(maker.getError(), QString("Epub未打开"));
    QVERIFY(maker.open());
    QVERIFY(maker.addVolume("sub7", "卷"));
    QVERIFY(!maker.addVolume("sub7", "又一卷"));
    QCOMPARE(maker.getError(), QString("分卷重复: subId=sub7"));
    QVERIFY(!maker.addChapter("章", "文", "sub8"));
    QCOMPARE(maker.getError(), QString("未找到分卷: subId=sub8"));
    QVERIFY(maker.close());
    QVERIFY(!maker.close());
    QCOMPARE(maker.getError(), QString("Epub未打开"));
    // The eight entries of layoutAndNavigation less the image and the two chapter pages leave
    // five, so the cover page is written even without a cover image.
    QVERIFY(readZip(path).size() == 5); // nothing of the failed calls got in

    EpubMaker missing(TestWorld::instance()->path("no/such/folder/x.epub"), info());
    QVERIFY(!missing.open());
    QCOMPARE(missing.getError(), QString("创建文件失败"));
    // open must not create missing parent folders on its way to failing.
    QVERIFY(!QFileInfo::exists(TestWorld::instance()->path("no/such/folder")));
}

void TestEpubMaker::fullDiskReportsFailure()
{
    if (!QFileInfo::exists("/dev/full")) {
        QSKIP("no /dev/full here");
    }
    EpubMaker maker("/dev/full", info());
    // Writing to /dev/full fails with "no space left". Which step notices it depends on buffering,
    // so the calls are chained and any of them may fail; the chain stops there, and getError then
    // speaks of that step.
    bool ok = maker.open() && maker.addVolume("sub1", "卷");
    // A chapter larger than the writer's buffers reaches the disk before the close.
    const QString big = QString(200000, QChar(0x4e00));
    ok = ok && maker.addChapter("章", big, "sub1");
    ok = ok && maker.close();
    QVERIFY(!ok);
    QVERIFY(!maker.getError().isEmpty());
}

void TestEpubMaker::passesEpubcheck()
{
    QString program;
    QStringList args;
    if (!epubcheckCommand(&program, &args)) {
        QSKIP("epubcheck is not installed");
    }
    const QString path = TestWorld::instance()->path("check.epub");
    EpubMaker maker(path, info(QStringLiteral("A&B <C> 之书")));
    QVERIFY(maker.open());
    QVERIFY(maker.addCover(tinyPng()));
    QVERIFY(maker.addVolume("sub1", "第一卷 <起>&"));
    QVERIFY(maker.addChapter("第一章 & <开始>", "\u3000\u3000第一段。\n\n  第三段 & <b>", "sub1"));
    // An empty chapter here and a volume without chapters below are the cases where a page or a
    // navigation target could turn out invalid.
    QVERIFY(maker.addChapter("第二章", "", "sub1"));
    QVERIFY(maker.addVolume("sub2", "空卷"));
    QVERIFY(maker.addVolume("sub3", "第三卷"));
    QVERIFY(maker.addChapter("第三章", QString("控制\x02字符"), "sub3"));
    QVERIFY(maker.close());

    QProcess proc;
    // Merges stderr into stdout so that the messages shown on failure are complete, whichever
    // stream they were written to.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, args << path);
    // Allows two minutes, since starting a Java program on a busy machine can be slow.
    QVERIFY(proc.waitForFinished(120000));
    const QString out = QString::fromUtf8(proc.readAll());
    QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0, qPrintable(out));
    // Warnings alone need not change the exit code, so the output is searched for them as well.
    QVERIFY2(!out.contains("WARNING"), qPrintable(out));
}

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// not in a header.
PN_TEST_GUILESS_MAIN(TestEpubMaker)
#include "tst_epubmaker.moc"
