/*
 * Converts a time to local time, clamps it into the range a zip header can hold and fills in the
 * date fields.
 */
#include "book/zipentryinfo.h"

#include <QDateTime>

zip_fileinfo zipEntryInfo(const QDateTime &time)
{
    // The DOS format holds local times from 1980 to 2107, in steps of two seconds.
    QDateTime local = time.toLocalTime();
    // An invalid time has year 0 and so becomes 1980-01-01 as well.
    if (local.date().year() < 1980)
        local = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    else if (local.date().year() > 2107)
        local = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    zip_fileinfo info{};
    info.tmz_date.tm_year = uInt(local.date().year());
    // zip_fileinfo counts months from 0, QDate from 1.
    info.tmz_date.tm_mon = uInt(local.date().month() - 1);
    info.tmz_date.tm_mday = uInt(local.date().day());
    info.tmz_date.tm_hour = uInt(local.time().hour());
    info.tmz_date.tm_min = uInt(local.time().minute());
    info.tmz_date.tm_sec = uInt(local.time().second());
    return info;
}
