// Dates, relative times, sizes and text shaping of Utils.
#include "core/utils.h"

#include <QLabel>
#include <QRegularExpression>

namespace {

const QString kNoTime = QStringLiteral("暂无");
const QString kJustNow = QStringLiteral("刚刚");
const QString kIndent = QStringLiteral("\u3000\u3000");

QString localText(const QDateTime &time, const QString &format)
{
    // A time kept in UTC is shown on the user's clock. An invalid time gives an empty string.
    return time.toLocalTime().toString(format);
}

} // namespace

QString Utils::formatDate(const QDateTime &time, bool withYear)
{
    return localText(time, withYear ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd"));
}

QString Utils::formatDateTime(const QDateTime &time, bool withYear, bool withSeconds)
{
    QString format = withYear ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("MM-dd HH:mm");
    if (withSeconds)
        format += QStringLiteral(":ss");
    return localText(time, format);
}

QString Utils::formatTime(const QDateTime &time, bool withSeconds)
{
    return localText(time, withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

QString Utils::timeAgoText(const QDateTime &time)
{
    return timeAgoText(time, QDateTime::currentDateTime());
}

QString Utils::timeAgoText(const QDateTime &time, const QDateTime &now)
{
    // The epoch (or before) is a time 0 that stood for "none" somewhere on its way here.
    if (!time.isValid() || time.toMSecsSinceEpoch() <= 0)
        return kNoTime;
    // A time later than now gives a negative count, which also falls under the "just now" case.
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60)
        return kJustNow;
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1分钟前").arg(minutes);
    // Each unit is cut down, not rounded: 7199 seconds are 119 minutes and so still 1 hour.
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1小时前").arg(hours);
    const qint64 days = hours / 24;
    if (days < 30)
        return QStringLiteral("%1天前").arg(days);
    // Months of 30 days, so a year counts as 360 days.
    const qint64 months = days / 30;
    // 359 days give 11 months; 360 days give 12, which the last line turns into 1 year.
    if (months < 12)
        return QStringLiteral("%1月前").arg(months);
    return QStringLiteral("%1年前").arg(months / 12);
}

QString Utils::messageTimeText(const QDateTime &time)
{
    return messageTimeText(time, QDateTime::currentDateTime());
}

QString Utils::messageTimeText(const QDateTime &time, const QDateTime &now)
{
    // Only an invalid time counts as none here; unlike in timeAgoText, the epoch goes on and is
    // shown as a date.
    if (!time.isValid())
        return kNoTime;
    // Both days are taken in local time, because "today" and "yesterday" depend on the user's
    // midnight and not on the UTC one.
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 seconds = time.secsTo(now);
    if (day == today) {
        if (seconds < 60)
            return kJustNow;
        if (seconds / 60 < 60)
            return QStringLiteral("%1分钟前").arg(seconds / 60);
        return QStringLiteral("%1小时前").arg(seconds / 3600);
    }
    // The calendar day decides, not the time passed: 23:59 seen two minutes later, at 00:01, is
    // already "yesterday".
    if (day == today.addDays(-1))
        return QStringLiteral("昨天");
    // Reached by days before yesterday and by days after today. The year is added only when it
    // differs from the current one, as for a December message read in January.
    return formatDate(time, day.year() != today.year());
}

QString Utils::chatTimeText(const QDateTime &time)
{
    return chatTimeText(time, QDateTime::currentDateTime());
}

QString Utils::chatTimeText(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid())
        return kNoTime;
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 seconds = time.secsTo(now);
    if (day == today) {
        if (seconds < 60)
            return kJustNow;
        if (seconds / 60 < 60)
            return QStringLiteral("%1分钟前").arg(seconds / 60);
        // At least 60 minutes have passed here, so the hour count is 1 or more. Two hours after
        // 14:05 the text ends in "14:05".
        return QStringLiteral("%1小时前 %2").arg(seconds / 3600).arg(formatTime(time, false));
    }
    if (day == today.addDays(-1))
        return QStringLiteral("昨天 %1").arg(formatTime(time, false));
    return formatDateTime(time, day.year() != today.year(), false);
}

QString Utils::formatSize(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "M", "G", "T"};
    // The index of the last unit stops the loop, so larger sizes keep growing in T instead of
    // running past the array.
    const int last = int(sizeof(units) / sizeof(units[0])) - 1;
    double value = double(bytes);
    int unit = 0;
    // The comparison is strict: 1024 stays "1024.0B", while 1536 is divided once and becomes
    // "1.5KB".
    while (unit < last && value > 1024) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1String(units[unit]);
}

bool Utils::isEmail(const QString &text)
{
    // The usual dot-atom form before the "@" ("first.last", "name+tag", no
    // leading, trailing or doubled dot, at most 64 characters), then at least
    // two dot-separated labels; at most 254 characters in all.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=[^@]{1,64}@)[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+"
                       "(\\.[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                       "@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+")));
    // The length is tested first, so overlong text never reaches the pattern. The pattern is
    // anchored at both ends: an address inside a longer text does not match, nor does "a@b", whose
    // host has one label.
    return text.size() <= 254 && pattern.match(text).hasMatch();
}

QString Utils::linkify(const QString &text)
{
    // The host needs at least one dot. The last character of the optional tail may not be a full
    // stop, comma or colon, so punctuation that closes a sentence stays outside the link.
    static const QRegularExpression pattern(
        QStringLiteral("(http|ftp|https):\\/\\/[\\w\\-_]+(\\.[\\w\\-_]+)+([\\w\\-\\.,@?^=%&:/"
                       "~\\+#]*[\\w\\-\\@?^=%&/~\\+#])?"));
    const QString anchor = QStringLiteral("<a style=\"color:deepskyblue\" href=\"%1\">%1</a>");
    QString result = text;
    // Match positions refer to the unchanged text, while result grows with each replacement; shift
    // carries the difference. The anchor adds 41 characters and a second copy of the link, so a
    // link of 12 characters moves everything after it by 53.
    qsizetype shift = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString link = anchor.arg(match.captured());
        result.replace(match.capturedStart() + shift, match.capturedLength(), link);
        shift += link.size() - match.capturedLength();
    }
    return result;
}

QString Utils::typesetText(const QString &text, bool firstIndent, bool blankLine)
{
    // Trimming the whole text first makes the last piece non-empty unless the text is blank. The
    // loop relies on this: it adds a line break after every kept piece but the last, so the result
    // never ends in one. "a\n\n b" becomes "a\nb", or "a\n\nb" with blankLine.
    const QStringList pieces = text.trimmed().split(QLatin1Char('\n'));
    QString result;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Trimming also drops ideographic spaces, so old indentation is replaced.
        const QString piece = pieces.at(i).trimmed();
        if (piece.isEmpty())
            continue;
        if (firstIndent)
            result += kIndent;
        result += piece;
        if (i != pieces.size() - 1) {
            result += QLatin1Char('\n');
            if (blankLine)
                result += QLatin1Char('\n');
        }
    }
    // Blank text leaves no piece to indent, so the indent is returned by itself.
    if (result.isEmpty() && firstIndent)
        return kIndent;
    return result;
}

int Utils::vipType(const QDateTime &vipOverDate)
{
    return vipType(vipOverDate, QDateTime::currentDateTime());
}

int Utils::vipType(const QDateTime &vipOverDate, const QDateTime &now)
{
    // The end moment itself no longer counts as a membership, since now must be strictly earlier.
    if (!vipOverDate.isValid() || !(now < vipOverDate))
        return int(VipType::none);
    // Days are counted as midnights passed, not as 24-hour spans.
    const qint64 days = now.toLocalTime().date().daysTo(vipOverDate.toLocalTime().date());
    // 200 days left still give vip, 201 give svip; an end later today counts as 0 days and gives
    // vip.
    return int(days > 200 ? VipType::svip : VipType::vip);
}

void Utils::setVipLabel(QLabel *label, bool visible, bool svip)
{
    if (!label)
        return;
    label->setVisible(visible);
    label->setProperty("vipLabel", visible);
    label->setProperty("svip", svip);
    label->setText(svip ? QStringLiteral("SVIP") : QStringLiteral("VIP"));
    label->setFixedHeight(14);
    // This must follow the setProperty calls, as the style reads vipLabel and svip again only when
    // the label is polished anew.
    repolish(label);
}
