/*
 * Turns a room's fields into the short texts shown to the user, keeping no state; the current time
 * is passed in by the caller.
 */
#include "competition/pkroomtext.h"

#include "net/pkroom.h"

QString PkRoomText::typeText(int pkType)
{
    // Lock and unit are independent: 3 is locked and odd, giving "锁定时间房", while 0 gives "字数房".
    QString text = pkType >= 2 ? QStringLiteral("锁定") : QString();
    text += pkType % 2 != 0 ? QStringLiteral("时间房") : QStringLiteral("字数房");
    return text;
}

QString PkRoomText::unitText(int pkType)
{
    return pkType % 2 != 0 ? QStringLiteral("分钟") : QStringLiteral("字");
}

QString PkRoomText::targetText(const PkRoom &room)
{
    return QStringLiteral("目标%1%2").arg(room.getPkCount()).arg(unitText(room.getPkType()));
}

QString PkRoomText::statusText(const PkRoom &room)
{
    return room.isStart() ? QStringLiteral("拼字中") : QStringLiteral("等待中");
}

QString PkRoomText::countText(const PkRoom &room)
{
    return QStringLiteral("%1/%2").arg(room.getNowLen()).arg(room.getMaxLen());
}

QString PkRoomText::numberText(const PkRoom &room)
{
    return QStringLiteral("房间号：%1").arg(room.getId());
}

qint64 PkRoomText::elapsedMinutes(const PkRoom &room, qint64 nowMs)
{
    const qint64 start = room.getStartTime().toMSecsSinceEpoch();
    // A start time later than the given clock yields 0, never a negative count.
    if (!room.isStart() || start <= 0 || nowMs <= start)
        return 0;
    // Both divisions drop the rest: 119999 ms is 119 s, hence 1 minute.
    return (nowMs - start) / 1000 / 60;
}
