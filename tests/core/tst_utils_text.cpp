/*
 * Feeds fixed inputs to the text helpers and compares the results exactly, with rows placed on
 * both sides of each limit. Helpers that depend on the present take their own now as an argument,
 * so the outcome does not change with the day of the run. Times are built as local times by one
 * small function, and the larger groups of inputs are tables whose rows each run the matching slot
 * once.
 */
#include "core/utils.h"

#include "tests/support/testworld.h"

#include <QtTest>

namespace {

// Two ideographic spaces, the paragraph indent that typesetText is expected to put in.
const QString kIndent = QStringLiteral("\u3000\u3000");

// Gives a local time, as no zone is passed; fixedFormats builds on that when it converts to UTC
// and expects the same text.
QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace

class TestUtilsText : public QObject
{
    Q_OBJECT

private slots:
    void timeAgoText_data();
    void timeAgoText();
    void messageAndChatTimeText_data();
    void messageAndChatTimeText();
    void fixedFormats();
    void formatSize_data();
    void formatSize();
    void isEmail_data();
    void isEmail();
    void linkify();
    void typesetText_data();
    void typesetText();
    void vipType_data();
    void vipType();
};

void TestUtilsText::timeAgoText_data()
{
    // Row values must have exactly the column's type, so plain numbers are cast to qint64, and day
    // is one already.
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("expected");
    const qint64 day = 86400;
    // A time in the future is treated like one less than a minute old.
    QTest::newRow("future") << qint64(-120) << "刚刚";
    QTest::newRow("59 s") << qint64(59) << "刚刚";
    QTest::newRow("60 s") << qint64(60) << "1分钟前";
    // Parts are cut off, not rounded: 3599 / 60 gives 59 minutes, and one second more gives an
    // hour.
    QTest::newRow("hour less 1 s") << qint64(3599) << "59分钟前";
    QTest::newRow("1 h") << qint64(3600) << "1小时前";
    QTest::newRow("day less 1 s") << day - 1 << "23小时前";
    QTest::newRow("1 day") << day << "1天前";
    QTest::newRow("29 days") << 29 * day << "29天前";
    QTest::newRow("30 days") << 30 * day << "1月前";
    // A month counts as 30 days, so 359 / 30 gives 11.
    QTest::newRow("359 days") << 359 * day << "11月前";
    // A year counts as 360 days, not 365. With 12 x 30 = 360 the months pass straight into years,
    // and 12 months never appears.
    QTest::newRow("360 days") << 360 * day << "1年前";
    QTest::newRow("719 days") << 719 * day << "1年前";
    QTest::newRow("720 days") << 720 * day << "2年前";
}

void TestUtilsText::timeAgoText()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, expected);
    const QDateTime now = at(2026, 6, 15, 13, 0);
    // Subtracting a negative number of seconds moves the time past now, which is how the future
    // row works.
    QCOMPARE(Utils::timeAgoText(now.addSecs(-secondsAgo), now), expected);
    QCOMPARE(Utils::timeAgoText(QDateTime(), now), QStringLiteral("暂无"));
    // A time 0 that stood for "none" is no date of 1970.
    QCOMPARE(Utils::timeAgoText(QDateTime::fromMSecsSinceEpoch(0), now), QStringLiteral("暂无"));
}

void TestUtilsText::messageAndChatTimeText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("chat");
    const QDateTime one = at(2026, 6, 15, 13, 0);
    QTest::newRow("invalid") << QDateTime() << one << "暂无"
                             << "暂无";
    QTest::newRow("30 s ago") << at(2026, 6, 15, 12, 59, 30) << one << "刚刚"
                              << "刚刚";
    QTest::newRow("later today") << at(2026, 6, 15, 13, 30) << one << "刚刚"
                                 << "刚刚";
    // Below one hour both texts are the same; from one hour on the chat text adds the clock time.
    QTest::newRow("59 min") << at(2026, 6, 15, 12, 1) << one << "59分钟前"
                            << "59分钟前";
    QTest::newRow("3 h") << at(2026, 6, 15, 10, 0) << one << "3小时前"
                         << "3小时前 10:00";
    // 175 minutes are cut to 2 hours, while the clock time beside it stays exact.
    QTest::newRow("2 h 55 min") << at(2026, 6, 15, 10, 5) << one << "2小时前"
                                << "2小时前 10:05";
    // The calendar day decides before the elapsed time does: 15 minutes across midnight is
    // yesterday, not 15 minutes ago.
    QTest::newRow("yesterday, 15 min ago")
        << at(2026, 6, 14, 23, 50) << at(2026, 6, 15, 0, 5) << "昨天"
        << "昨天 23:50";
    QTest::newRow("two days ago") << at(2026, 6, 13, 8, 7) << one << "06-13"
                                  << "06-13 08:07";
    // Yesterday also goes before the change of year, so no year is shown here.
    QTest::newRow("new year's eve, seen on new year's day")
        << at(2025, 12, 31, 8, 7) << at(2026, 1, 1, 9, 0) << "昨天"
        << "昨天 08:07";
    // Two days back and in another year, so the date needs its year; within the same year it is
    // left out.
    QTest::newRow("last year") << at(2025, 12, 30, 8, 7) << at(2026, 1, 1, 9, 0) << "2025-12-30"
                               << "2025-12-30 08:07";
    // Only a later time of the same day reads as just now. A later day is written as a date.
    QTest::newRow("future day") << at(2026, 6, 17, 8, 7) << one << "06-17"
                                << "06-17 08:07";
}

void TestUtilsText::messageAndChatTimeText()
{
    QFETCH(QDateTime, time);
    QFETCH(QDateTime, now);
    QFETCH(QString, message);
    QFETCH(QString, chat);
    QCOMPARE(Utils::messageTimeText(time, now), message);
    QCOMPARE(Utils::chatTimeText(time, now), chat);
}

void TestUtilsText::fixedFormats()
{
    // Every part after the year has one digit, so a missing leading zero would show.
    const QDateTime time = at(2026, 3, 4, 5, 6, 7);
    QCOMPARE(Utils::formatDate(time, true), QStringLiteral("2026-03-04"));
    QCOMPARE(Utils::formatDate(time, false), QStringLiteral("03-04"));
    // The first flag adds the year and the second adds the seconds.
    QCOMPARE(Utils::formatDateTime(time, true, true), QStringLiteral("2026-03-04 05:06:07"));
    QCOMPARE(Utils::formatDateTime(time, false, false), QStringLiteral("03-04 05:06"));
    QCOMPARE(Utils::formatTime(time, true), QStringLiteral("05:06:07"));
    QCOMPARE(Utils::formatTime(time, false), QStringLiteral("05:06"));
    // Times from the service arrive in UTC; the texts are local.
    QCOMPARE(Utils::formatDateTime(time.toUTC(), true, true),
             QStringLiteral("2026-03-04 05:06:07"));
}

void TestUtilsText::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0.0B";
    // The unit moves up only when the value is greater than 1024, so exactly 1024 stays in bytes.
    QTest::newRow("1024 stays bytes") << qint64(1024) << "1024.0B";
    // 1025 / 1024 is 1.00098, shown with one decimal as 1.0.
    QTest::newRow("1025") << qint64(1025) << "1.0KB";
    QTest::newRow("1536") << qint64(1536) << "1.5KB";
    // The same limit holds one step up: 2^20 bytes are exactly 1024 KB and do not become 1.0M.
    QTest::newRow("1 MiB stays KB") << (qint64(1) << 20) << "1024.0KB";
    QTest::newRow("10 MiB") << qint64(10485760) << "10.0M";
    // 7 x 2^29 bytes divided by 2^30 is 3.5. The cast comes before the shift because the value
    // would not fit an int.
    QTest::newRow("3.5 GiB") << (qint64(7) << 29) << "3.5G";
    QTest::newRow("2^50") << (qint64(1) << 50) << "1024.0T";
    // T is the last unit, so the number just grows: 2^60 / 2^40 = 1048576.
    QTest::newRow("2^60, no unit past T") << (qint64(1) << 60) << "1048576.0T";
}

void TestUtilsText::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(Utils::formatSize(bytes), expected);
}

void TestUtilsText::isEmail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("plain") << "writer@example.com" << true;
    // Underscores are accepted in the domain too, not only before the at sign.
    QTest::newRow("underscores and hyphens") << "a_b-c@my-mail.co_x.cn" << true;
    QTest::newRow("dot in local part") << "first.last@example.com" << true;
    QTest::newRow("plus") << "writer+tag@example.com" << true;
    QTest::newRow("dots and plus") << "wang.xiao+2026@mail.example.cn" << true;
    QTest::newRow("other atom characters") << "o'brien!#$%&*/=?^`{|}~@example.com" << true;
    QTest::newRow("digits only") << "12345@qq.com" << true;
    // The part before the at sign may have up to 64 characters; the next row is one over.
    QTest::newRow("local part of 64")
        << (QString(64, QLatin1Char('a')) + QStringLiteral("@example.com")) << true;
    QTest::newRow("local part of 65")
        << (QString(65, QLatin1Char('a')) + QStringLiteral("@example.com")) << false;
    // 2 + 248 + 4 = 254 characters is the longest address accepted. The single label of 248 also
    // shows that labels have no shorter limit of their own.
    QTest::newRow("address of 254")
        << (QStringLiteral("a@") + QString(248, QLatin1Char('b')) + QStringLiteral(".com")) << true;
    QTest::newRow("address of 255")
        << (QStringLiteral("a@") + QString(249, QLatin1Char('b')) + QStringLiteral(".com"))
        << false;
    QTest::newRow("leading dot") << ".writer@example.com" << false;
    QTest::newRow("dot before at") << "writer.@example.com" << false;
    QTest::newRow("two dots in a row") << "first..last@example.com" << false;
    QTest::newRow("domain without dot") << "writer@localhost" << false;
    QTest::newRow("trailing dot") << "writer@example.com." << false;
    QTest::newRow("empty label") << "writer@example..com" << false;
    QTest::newRow("plus in domain") << "writer@exa+mple.com" << false;
    QTest::newRow("two at signs") << "a@b@example.com" << false;
    QTest::newRow("no local part") << "@example.com" << false;
    QTest::newRow("blank around") << " writer@example.com" << false;
    // In many regular expressions a dollar sign also matches before a final line break, so a
    // pattern closed only by that would let this row through.
    QTest::newRow("line break after") << "writer@example.com\n" << false;
    QTest::newRow("blank inside") << "first last@example.com" << false;
    // Mail syntax permits quoted local parts, but this check refuses them.
    QTest::newRow("quoted local part") << "\"first last\"@example.com" << false;
    QTest::newRow("not ascii") << "作者@example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUtilsText::isEmail()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(Utils::isEmail(text), expected);
}

void TestUtilsText::linkify()
{
    // One arg call fills both places, so target and visible text are the same, with the ampersand
    // of the first address left as it is.
    const QString anchor = QStringLiteral("<a style=\"color:deepskyblue\" href=\"%1\">%1</a>");
    const QString first = QStringLiteral("http://a.example.com/x?y=1&z=2");
    const QString second = QStringLiteral("https://b.cn");
    // The second address lies after the first replacement, so its position has shifted.
    QCOMPARE(Utils::linkify(QStringLiteral("看 %1 和 %2。").arg(first, second)),
             QStringLiteral("看 %1 和 %2。").arg(anchor.arg(first), anchor.arg(second)));
    // A sentence's closing dot is not part of the address.
    QCOMPARE(Utils::linkify(QStringLiteral("ftp://files.example.org/a.")),
             anchor.arg(QStringLiteral("ftp://files.example.org/a")) + QLatin1Char('.'));
    // An address without a scheme is not linked, and the text comes back unchanged.
    QCOMPARE(Utils::linkify(QStringLiteral("no link: www.example.com")),
             QStringLiteral("no link: www.example.com"));
}

void TestUtilsText::typesetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("firstIndent");
    QTest::addColumn<bool>("blankLine");
    QTest::addColumn<QString>("expected");
    // Each line is trimmed and empty ones are dropped, then the indent and one blank line between
    // paragraphs are added. The final line break does not produce a paragraph.
    QTest::newRow("spaces and blank line") << "  a \n\n b\n"
                                           << true << true << kIndent + "a\n\n" + kIndent + "b";
    // Text without any paragraph still gets the indent when one is asked for; without it the
    // result is empty, as in the next row.
    QTest::newRow("one space") << " " << true << false << kIndent;
    QTest::newRow("empty, no indent") << "" << false << true << "";
    QTest::newRow("carriage return") << "a\r\nb" << false << false << "a\nb";
    // Mixes ideographic spaces, a tab and plain blanks. Old indentation has to go before the new
    // one is added, or the first paragraph would be indented twice, and the line of blanks only
    // must vanish.
    const QString mixed = kIndent + "第一段\n\t第二段\n  \u3000 \n    第三段  \n\n\n";
    QTest::newRow("mixed indentation")
        << mixed << true << false
        << kIndent + "第一段\n" + kIndent + "第二段\n" + kIndent + "第三段";
    QTest::newRow("mixed, blank lines only")
        << mixed << false << true << "第一段\n\n第二段\n\n第三段";
    // Without blankLine, a run of line breaks of whatever length becomes a single one.
    QTest::newRow("many blank lines collapse") << "a\n\n\n\nb" << false << false << "a\nb";
}

void TestUtilsText::typesetText()
{
    QFETCH(QString, text);
    QFETCH(bool, firstIndent);
    QFETCH(bool, blankLine);
    QFETCH(QString, expected);
    QCOMPARE(Utils::typesetText(text, firstIndent, blankLine), expected);
}

void TestUtilsText::vipType_data()
{
    QTest::addColumn<QDateTime>("over");
    QTest::addColumn<QDateTime>("now");
    // The enum values are cast to int in the rows to fit this column.
    QTest::addColumn<int>("expected");
    // The late hour matters for the last row, where a count of calendar days and one of full 24
    // hours differ.
    const QDateTime now = at(2026, 6, 15, 23, 0);
    QTest::newRow("null") << QDateTime() << now << int(VipType::none);
    QTest::newRow("past") << now.addSecs(-1) << now << int(VipType::none);
    // The end must lie strictly after now; at the very second it counts as over.
    QTest::newRow("ends now") << now << now << int(VipType::none);
    QTest::newRow("one second left") << now.addSecs(1) << now << int(VipType::vip);
    QTest::newRow("200 days") << now.addDays(200) << now << int(VipType::vip);
    // More than 200 days left makes the higher type, so 200 is still vip and 201 is svip.
    QTest::newRow("201 days") << now.addDays(201) << now << int(VipType::svip);
    // 200 days and two hours, but 201 midnights.
    QTest::newRow("201st midnight")
        << at(2026, 6, 15, 1, 0).addDays(201) << now << int(VipType::svip);
}

void TestUtilsText::vipType()
{
    QFETCH(QDateTime, over);
    QFETCH(QDateTime, now);
    QFETCH(int, expected);
    QCOMPARE(Utils::vipType(over, now), expected);
}

PN_TEST_GUILESS_MAIN(TestUtilsText)
#include "tst_utils_text.moc"
