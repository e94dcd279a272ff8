/*
 * Checks the two halves of importing a plain-text novel: turning raw bytes into text, and cutting
 * that text into volumes and chapters. A parse result is flattened to a list of strings, so one
 * table row states the whole expected structure and one comparison covers names, order and text.
 * The decoding tests look at the chosen encoding and at the zero-based numbers of lines with
 * unreadable bytes. Line numbers of that kind are what the parser takes in the marking tests,
 * where the chapters holding those lines must come out flagged.
 */
#include "book/txtbookparser.h"
#include "tests/support/testworld.h"

#include <QStringEncoder>
#include <QTest>

namespace {

// Takes its argument by value because QString::replace edits in place and the chapter text passed
// in is const.
QString visible(QString text)
{
    return text.replace('\r', "\\r").replace('\n', "\\n");
}

// "V:volume" then "C:chapter=text" per chapter ("C:chapter" when it holds no text).
QStringList render(const TxtBookParser::Result &r)
{
    QStringList out;
    for (const auto &v : r.volumes) {
        out << "V:" + v.name;
        for (const auto &c : v.chapters) {
            // Keeps a chapter without text ("C:name") apart from one whose text is empty
            // ("C:name="); the expected lists rely on that difference.
            out << "C:" + c.name + (c.hasText ? "=" + visible(c.text) : QString());
        }
    }
    return out;
}

} // namespace

// Qt Test calls a slot ending in _data first, then runs the slot of the same name once per row.
// QFETCH looks columns up by name, so the names and types must agree in both.
class TestTxtImportParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void splitsLongChapters();
    void splitLongText_data();
    void splitLongText();
    void decode_data();
    void decode();
    void decodeDamaged_data();
    void decodeDamaged();
    void parseMarksUndecoded_data();
    void parseMarksUndecoded();
};

void TestTxtImportParser::parse_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    // Number of chapters the parser had to add, named after the volume, for text that follows a
    // volume heading without a chapter heading.
    QTest::addColumn<int>("held");

    // 3 + 47 = 50 characters, the longest line still taken as a heading; the row with 51 shows the
    // next length staying text.
    const QString fifty = "第一章" + QString(47, QChar(0x6587));
    // Each text line gets a line end back, even a last line that had none, so an empty file is one
    // empty line and gives "\n".
    QTest::newRow("empty file") << "" << QStringList({"V:默认卷", "C:默认章节=\\n"}) << 0;
    QTest::newRow("preface then chapters")
        << "前言\n第一章 起\n甲\n\n第二章 承\n乙"
        << QStringList(
               {"V:默认卷", "C:默认章节=前言\\n", "C:第一章 起=甲\\n\\n", "C:第二章 承=乙\\n"})
        << 0;
    // The default volume and chapter stay in the result even when the file opens with a heading;
    // the chapter's text is then empty.
    QTest::newRow("volume then chapter")
        << "第一卷 开端\n第一章 起\n正文"
        << QStringList({"V:默认卷", "C:默认章节=", "V:第一卷 开端", "C:第一章 起=正文\\n"}) << 0;
    // Runs of spaces in a heading shrink to one before names are compared, so the second heading
    // equals the open volume and is dropped.
    QTest::newRow("repeated volume heading")
        << "第一卷 甲\n第一章 a\nx\n第一卷   甲\n第二章 b\ny"
        << QStringList(
               {"V:默认卷", "C:默认章节=", "V:第一卷 甲", "C:第一章 a=x\\n", "C:第二章 b=y\\n"})
        << 0;
    // The numeral matches the open volume but the name differs, so no volume starts. The line
    // becomes text of an added chapter named after the open volume, not of the chapter before it.
    QTest::newRow("same numeral, other name: line kept")
        << "第一卷 上\n第一章\nx\n第一卷 下\n正文\n第二章\ny"
        << QStringList({"V:默认卷", "C:默认章节=", "V:第一卷 上", "C:第一章=x\\n",
                        "C:第一卷 上=第一卷 下\\n正文\\n", "C:第二章=y\\n"})
        << 1;
    QTest::newRow("text after a volume heading is kept")
        << "序章\na\n第二卷 风\n卷首语\n\n第三章 c\nz"
        << QStringList({"V:默认卷", "C:默认章节=", "C:序章=a\\n", "V:第二卷 风",
                        "C:第二卷 风=卷首语\\n\\n", "C:第三章 c=z\\n"})
        << 1;
    QTest::newRow("text after the last volume heading")
        << "第一章\na\n第二卷\n尾声"
        << QStringList({"V:默认卷", "C:默认章节=", "C:第一章=a\\n", "V:第二卷", "C:第二卷=尾声\\n"})
        << 1;
    // Blank lines alone do not make an added chapter: they vanish and held stays 0, whereas the
    // blank line after real text two rows up is kept.
    QTest::newRow("blank lines after a volume heading")
        << "第一章\na\n第二卷\n\n \n第二章\nb"
        << QStringList({"V:默认卷", "C:默认章节=", "C:第一章=a\\n", "V:第二卷", "C:第二章=b\\n"})
        << 0;
    // Indentation is allowed before a chapter heading but not before a volume heading, which stays
    // in the text with its leading spaces.
    QTest::newRow("indented headings")
        << "  第五章   缩进\n文\n  第二卷 x\n文二"
        << QStringList({"V:默认卷", "C:默认章节=", "C:第五章 缩进=文\\n  第二卷 x\\n文二\\n"}) << 0;
    QTest::newRow("50 and 51 characters")
        << fifty + "\n" + fifty + "长\n正文"
        << QStringList({"V:默认卷", "C:默认章节=", "C:" + fifty + "=" + fifty + "长\\n正文\\n"})
        << 0;
    // Lines are cut at "\n" only, so the "\r" counts towards the length: 50 + 1 = 51 makes the
    // second line text. The empty rest after the last line end adds the final "\n".
    QTest::newRow("CRLF line ends")
        << "第一章 a\r\n正文\r\n" + fifty + "\r\n"
        << QStringList({"V:默认卷", "C:默认章节=", "C:第一章 a=正文\\r\\n" + fifty + "\\r\\n\\n"})
        << 0;
    QTest::newRow("numbered section inside a sentence")
        << "他读到第3节时睡着了\n醒来"
        << QStringList({"V:默认卷", "C:默认章节=", "C:他读到第3节时睡着了=醒来\\n"}) << 0;
    // A prologue word must open the line, unlike the numbered mark in the row above, which counts
    // anywhere in it.
    QTest::newRow("prologue words only at the start")
        << "这是序章\n楔子\n文"
        << QStringList({"V:默认卷", "C:默认章节=这是序章\\n", "C:楔子=文\\n"}) << 0;
    // One line opens both the volume and a chapter of the same name; as that chapter has its own
    // heading, held is 0.
    QTest::newRow("volume and chapter on one line")
        << "第一卷 第一章 开始\n文"
        << QStringList(
               {"V:默认卷", "C:默认章节=", "V:第一卷 第一章 开始", "C:第一卷 第一章 开始=文\\n"})
        << 0;
    QTest::newRow("heading on the last line")
        << "第一章\na\n第二章"
        << QStringList({"V:默认卷", "C:默认章节=", "C:第一章=a\\n", "C:第二章"}) << 0;
    QTest::newRow("other volume numeral")
        << "第一卷\n第一章\na\n第二卷\n第二章\nb"
        << QStringList({"V:默认卷", "C:默认章节=", "V:第一卷", "C:第一章=a\\n", "V:第二卷",
                        "C:第二章=b\\n"})
        << 0;
}

void TestTxtImportParser::parse()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QFETCH(int, held);
    const auto r = TxtBookParser::parse(file);
    QCOMPARE(render(r), expected);
    QCOMPARE(r.heldTexts, held);
    int chapters = 0;
    for (const auto &v : r.volumes) {
        chapters += int(v.chapters.size());
    }
    QCOMPARE(r.chapterCount, chapters);
    // A file ending in a line end counts the empty rest as a line, and an empty file has one line.
    QCOMPARE(r.lineCount, int(file.count('\n')) + 1);
}

void TestTxtImportParser::splitsLongChapters()
{
    const QString line = QString(999, QChar(0x5b57)) + "\n"; // 1000 characters a line
    QString body;
    for (int i = 0; i < 130; ++i) {
        body += line;
    }
    // The body is 130 × 1000 = 130000 characters, cut into 60000, 60000 and 10000. With the
    // default chapter at index 0 and the short one last, that makes five chapters, while
    // splitChapters counts the one chapter that was cut.
    const auto r = TxtBookParser::parse("第一章 长\n" + body + "第二章 短\n短");
    QCOMPARE(r.splitChapters, 1);
    const auto &chapters = r.volumes.first().chapters;
    QCOMPARE(chapters.size(), 5);
    QCOMPARE(chapters[1].name, QString("第一章 长"));
    QCOMPARE(chapters[2].name, QString("第一章 长（续1）"));
    QCOMPARE(chapters[3].name, QString("第一章 长（续2）"));
    QCOMPARE(chapters[4].name, QString("第二章 短"));
    QCOMPARE(chapters[1].text.size(), 60000);
    QCOMPARE(chapters[2].text.size(), 60000);
    QCOMPARE(chapters[1].text + chapters[2].text + chapters[3].text, body);
}

void TestTxtImportParser::splitLongText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("fits") << QString(10, 'a') << 10 << QList<int>({10});
    // Empty text gives one empty piece, not an empty list.
    QTest::newRow("empty") << QString() << 10 << QList<int>({0});
    // "aaaa\nbbbb\n" is exactly 10 long, so the line end itself may fill the last place of a
    // piece.
    QTest::newRow("cut at the last line end") << "aaaa\nbbbb\ncc" << 10 << QList<int>({10, 2});
    QTest::newRow("one line longer than the limit")
        << QString(25, 'a') << 10 << QList<int>({10, 10, 5});
    // The character takes two UTF-16 units, at indexes 9 and 10. A cut at 10 would part them, so
    // the piece ends at 9 and the rest is 2 + 1 = 3.
    QTest::newRow("surrogate pair not cut")
        << QString(9, 'a') + QString::fromUcs4(U"\U00020000") + "b" << 10 << QList<int>({9, 3});
}

void TestTxtImportParser::splitLongText()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QList<int>, sizes);
    const QStringList pieces = TxtBookParser::splitLongText(text, limit);
    QList<int> got;
    for (const auto &p : pieces) {
        got << int(p.size());
    }
    QCOMPARE(got, sizes);
    QCOMPARE(pieces.join(QString()), text);
}

void TestTxtImportParser::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");

    const QString chinese = "第一章 风起\r\n正文，“引号”。";
    QStringEncoder gb("GB18030");
    // Stops before any row is added when Qt offers no converter of this name, since the GB18030
    // row could not be built.
    QVERIFY(gb.isValid());
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QTest::newRow("utf-8") << chinese.toUtf8() << chinese << "UTF-8";
    QTest::newRow("utf-8 with mark") << "\xEF\xBB\xBF" + chinese.toUtf8() << chinese << "UTF-8";
    QTest::newRow("utf-16 with mark") << QByteArray(utf16.encode(chinese)) << chinese << "UTF-16LE";
    QTest::newRow("gb18030") << QByteArray(gb.encode(chinese)) << chinese << "GB18030";
    // These bytes are valid in both encodings, and UTF-8 is the one reported.
    QTest::newRow("ascii") << QByteArray("plain\n") << "plain\n"
                           << "UTF-8";
    // 0x81 cannot start a UTF-8 character, and 0x20 cannot follow it in GB18030. The fallback is
    // UTF-8 with one replacement character, and the space after it survives.
    QTest::newRow("neither") << QByteArray("a\x81\x20z") << QString("a") + QChar(0xFFFD) + " z"
                             << "UTF-8";
}

void TestTxtImportParser::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, encoding);
    QString used;
    QCOMPARE(TxtBookParser::decode(bytes, &used), text);
    QCOMPARE(used, encoding);
}

void TestTxtImportParser::decodeDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("undecoded");
    QTest::addColumn<QList<int>>("badLines");

    const QString line = QString(300, QChar(0x5B57)) + '\n';
    QStringEncoder gb("GB18030");
    const auto gbBytes = [&](const QString &t) { return QByteArray(gb.encode(t)); };
    QTest::newRow("GB18030, bad bytes on two lines")
        << gbBytes("第一章\n" + line) + '\xff' + gbBytes(line + line) + '\xff' + '\xff' +
               gbBytes("\n" + line)
        << "GB18030" << 3 << QList<int>{2, 4};
    QTest::newRow("UTF-8, a bad byte and a replacement character of its own")
        << ("第一章\n" + line + "\uFFFD\n").toUtf8() + '\xff' + line.toUtf8() << "UTF-8" << 1
        << QList<int>{3};
    QTest::newRow("UTF-8 with a mark, a sequence cut at a line end")
        << "\xEF\xBB\xBF" + ("第一章\n" + line).toUtf8() + "\xE5\xAD\n" + line.toUtf8() << "UTF-8"
        << 2 << QList<int>{2};
}

// Bytes the file's encoding cannot read are counted apart from the replacement
// characters the file holds as text, with the lines they are on; a GB18030 file stays
// GB18030.
void TestTxtImportParser::decodeDamaged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(int, undecoded);
    QFETCH(QList<int>, badLines);
    QString used;
    // Starts at a value no row expects, so a call that leaves it unset fails.
    int count = -1;
    QList<int> lines;
    const QString text = TxtBookParser::decode(bytes, &used, &count, &lines);
    QCOMPARE(used, encoding);
    QCOMPARE(count, undecoded);
    QCOMPARE(lines, badLines);
    QVERIFY(TxtBookParser::isReadableText(text));
}

void TestTxtImportParser::parseMarksUndecoded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("badLines");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("text line") << "第一章\na\n第二章\nb\n"
                               << QList<int>{3} << QStringList{"第二章"};
    // Damage in the heading line itself marks the chapter it names.
    QTest::newRow("heading") << "第一章\na\n第二章\nb\n" << QList<int>{0} << QStringList{"第一章"};
    QTest::newRow("text after a volume heading") << "第一章\na\n第二卷 下\nc\n"
                                                 << QList<int>{3} << QStringList{"第二卷 下"};
    // A chapter split in two: only the piece holding the line.
    const QString long1 = QString(TxtBookParser::kMaxChapterLength - 1, 'x') + '\n';
    QTest::newRow("second piece of a split chapter")
        << "第一章\n" + long1 + "y\n"
        << QList<int>{2} << QStringList{"第一章（续1）"};
    QTest::newRow("none") << "第一章\na\n" << QList<int>{} << QStringList{};
}

void TestTxtImportParser::parseMarksUndecoded()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, badLines);
    QFETCH(QStringList, marked);
    QStringList got;
    // Looping over a member of the returned temporary keeps the whole result alive; before C++23 a
    // getter returning a reference would not.
    for (const auto &v : TxtBookParser::parse(text, badLines).volumes) {
        for (const auto &c : v.chapters) {
            if (c.undecoded)
                got << c.name;
        }
    }
    QCOMPARE(got, marked);
}

// The .moc file is included below because the Q_OBJECT class is declared in a .cpp file.
PN_TEST_GUILESS_MAIN(TestTxtImportParser)
#include "tst_txtimportparser.moc"
