/*
 * Runs a chapter docx maker against real archives and reads the results back as zip entries and
 * XML. Start-up installs the template and records its entries, which later tests compare with what
 * the maker wrote. The text tests collect the body's paragraphs again and match them with the
 * title followed by the content's lines. The failure tests swap the installed template or limit
 * the output size, so the template has to be back in place before the next test starts.
 */
#include "book/chapterdocxmaker.h"
#include "tests/book/filesizelimit.h"
#include "tests/book/ziparchive.h"
#include "tests/support/testworld.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

// The texts of the body's paragraphs in order, each the concatenation of its w:t.
QStringList paragraphs(const QByteArray &document, bool *allPreserve)
{
    QStringList out;
    *allPreserve = true;
    // Element names are compared without their prefix, so "w:p" matches as "p". The loop also ends
    // on a parse error and then returns only the paragraphs read so far, so callers that need
    // certainty check well-formedness first.
    QXmlStreamReader r(document);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("p")) {
            // An empty string is added at once, so a paragraph without text still counts. It also
            // gives last() below something to append to: a text element must come after a
            // paragraph start.
            out << QString();
        } else if (r.isStartElement() && r.name() == QLatin1String("t")) {
            if (r.attributes().value("http://www.w3.org/XML/1998/namespace", "space") !=
                QLatin1String("preserve")) {
                *allPreserve = false;
            }
            out.last() += r.readElementText();
        }
    }
    return out;
}

QStringList names(const QList<ZipEntry> &entries)
{
    QStringList n;
    for (const auto &e : entries) {
        n << e.name;
    }
    return n;
}

} // namespace

class TestDocx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void paragraphs_data();
    void paragraphs();
    void copiesEveryTemplateEntry();
    void replacesAnEarlierFile();
    void failures_data();
    void failures();
    void fullDiskReportsFailure();

private:
    QString m_template;
    // Snapshot taken once at start-up; it stays valid while failures() moves the file itself
    // around.
    QList<ZipEntry> m_templateEntries;
};

void TestDocx::initTestCase()
{
    m_template = ChapterDocxMaker::templatePath();
    QVERIFY(QDir().mkpath(QFileInfo(m_template).path()));
    // QFile::copy refuses to overwrite, so this also requires that no template exists at that path
    // yet.
    QVERIFY(QFile::copy(PN_DOCX_TEMPLATE, m_template));
    bool ok = false;
    m_templateEntries = readZip(m_template, &ok);
    QVERIFY(ok);
    const ZipEntry *doc = findEntry(m_templateEntries, "word/document.xml");
    QVERIFY(doc);
    QVERIFY(doc->data.contains("{title}"));
    QVERIFY(doc->data.contains("<w:t xml:space=\"preserve\">{content}</w:t>"));
    // Every entry has to parse as XML, so adding a binary part such as an image to the template
    // would fail here.
    for (const auto &e : m_templateEntries) {
        QVERIFY2(xmlError(e.data).isEmpty(), qPrintable(e.name));
    }
}

void TestDocx::paragraphs_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("expected"); // title paragraph first

    QTest::newRow("three lines") << "第一章"
                                 << "一\n二\n三" << QStringList({"第一章", "一", "二", "三"});
    // Each line feed separates two paragraphs, so one trailing line feed yields an empty last
    // paragraph: "一\n" gives "一" and "".
    QTest::newRow("trailing line feed") << "章"
                                        << "一\n"
                                        << QStringList({"章", "一", ""});
    QTest::newRow("empty text") << "章"
                                << "" << QStringList({"章", ""});
    QTest::newRow("leading spaces kept")
        << "章"
        << "\u3000\u3000缩进\n    空格  " << QStringList({"章", "\u3000\u3000缩进", "    空格  "});
    QTest::newRow("markup characters")
        << "A&B<C>"
        << "x < y && y > z\n</w:t>" << QStringList({"A&B<C>", "x < y && y > z", "</w:t>"});
    // Catches substitution in two passes: putting "{content}" in for the title and then replacing
    // {content} everywhere would turn the title into "{title}" as well.
    QTest::newRow("placeholders in the values")
        << "{content}"
        << "{title}" << QStringList({"{content}", "{title}"});
    // The literal is split after \x0b because a hex escape would otherwise swallow the following
    // "b". The control characters, U+FFFE and the lone surrogate must vanish while their
    // neighbours stay, leaving "abc".
    QTest::newRow("characters XML forbids") << QString("章\x01")
                                            << QString("a\x0b"
                                                       "b") +
                                                   QChar(0xFFFE) + QChar(0xD800) + "c"
                                            << QStringList({"章", "abc"});
}

void TestDocx::paragraphs()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QStringList, expected);
    const QString path = TestWorld::instance()->path("para.docx");
    ChapterDocxMaker maker(path);
    QVERIFY2(maker.make(title, content), qPrintable(maker.getError()));
    bool ok = false;
    const auto entries = readZip(path, &ok);
    QVERIFY(ok);
    const ZipEntry *doc = findEntry(entries, "word/document.xml");
    QVERIFY(doc);
    QCOMPARE(xmlError(doc->data), QString());
    bool preserve = false;
    // The leading :: is needed because the test method of the same name hides the free function.
    QCOMPARE(::paragraphs(doc->data, &preserve), expected);
    QVERIFY(preserve);
}

void TestDocx::copiesEveryTemplateEntry()
{
    const QString path = TestWorld::instance()->path("copy.docx");
    ChapterDocxMaker maker(path);
    QVERIFY(maker.make("标题", "正文"));
    const auto entries = readZip(path);
    QCOMPARE(names(entries), names(m_templateEntries));
    // Pairing by index is sound because the comparison above returns from the test unless both
    // lists have the same names in the same order.
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].method, 8);
        if (entries[i].name != QLatin1String("word/document.xml")) {
            QCOMPARE(entries[i].data, m_templateEntries[i].data);
        }
    }
}

void TestDocx::replacesAnEarlierFile()
{
    const QString path = TestWorld::instance()->path("twice.docx");
    // The first text is the longer one, so the second write has to replace more than it puts in.
    QVERIFY(ChapterDocxMaker(path).make("旧", "旧的正文比较长一些"));
    QVERIFY(ChapterDocxMaker(path).make("新", "新"));
    bool preserve = false;
    QCOMPARE(::paragraphs(findEntry(readZip(path), "word/document.xml")->data, &preserve),
             QStringList({"新", "新"}));
}

void TestDocx::failures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("templateBytes"); // empty: the template is missing
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("leftSize"); // -1: nothing at the path

    // "keep" is a marker, not file content: failures() then installs the real template, leaving
    // the absent folder as the only cause of failure.
    QTest::newRow("missing folder")
        << "nowhere/x.docx" << QByteArray("keep") << "创建docx文件失败" << qint64(-1);
    // A document that failed half-way leaves nothing at the path, not an empty archive.
    QTest::newRow("template missing")
        << "a.docx" << QByteArray() << "打开 docx.data 失败" << qint64(-1);
    QTest::newRow("template not an archive") << "b.docx" << QByteArray("PK not really a zip file")
                                             << "打开 docx.data 失败" << qint64(-1);
}

void TestDocx::failures()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, templateBytes);
    QFETCH(QString, error);
    QFETCH(qint64, leftSize);
    const QString saved = m_template + ".saved";
    // The real template is moved aside, then one of three states is set up: other bytes, a copy of
    // the original, or no file at all.
    QVERIFY(QFile::rename(m_template, saved));
    if (templateBytes != "keep" && !templateBytes.isEmpty()) {
        QFile f(m_template);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(templateBytes);
    } else if (templateBytes == "keep") {
        QVERIFY(QFile::copy(saved, m_template));
    }
    const QString path = TestWorld::instance()->path(target);
    ChapterDocxMaker maker(path);
    const bool made = maker.make("章", "文");
    // Restoring comes before the checks on the result, since a failed check returns at once and
    // would leave later tests without the template. The removal must precede the rename, which
    // does not overwrite; its result is ignored because the file may be absent.
    QFile::remove(m_template);
    QVERIFY(QFile::rename(saved, m_template));
    QVERIFY(!made);
    QCOMPARE(maker.getError(), error);
    QCOMPARE(QFileInfo::exists(path) ? QFileInfo(path).size() : qint64(-1), leftSize);
}

void TestDocx::fullDiskReportsFailure()
{
    const QString path = TestWorld::instance()->path("full.docx");
    ChapterDocxMaker maker(path);
    // Declared outside the block so that the result outlives the limit object, which is destroyed
    // before the checks run.
    bool made;
    {
        FileSizeLimit limit(1024);
        made = maker.make("章", QString(50000, QChar(0x4e00)));
    }
    QVERIFY(!made);
    QCOMPARE(maker.getError(), QString("写入docx文件失败"));
}

PN_TEST_GUILESS_MAIN(TestDocx)
#include "tst_docx.moc"
