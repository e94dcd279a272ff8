#pragma once

#include <QString>

class PkRoom;

// The short texts that describe a room on its card, the room panel and the
// floating window.
class PkRoomText
{
public:
    // "锁定" for locked types, then "时间房" or "字数房".
    static QString typeText(int pkType);
    // "分钟" for odd types, "字" for even ones.
    static QString unitText(int pkType);
    // "目标%1%2".
    static QString targetText(const PkRoom &room);
    // "拼字中" or "等待中".
    static QString statusText(const PkRoom &room);
    // "%1/%2" with the members and the room's size.
    static QString countText(const PkRoom &room);
    // "房间号：%1".
    static QString numberText(const PkRoom &room);
    // Whole minutes since the room started (fraction dropped), 0 before it.
    static qint64 elapsedMinutes(const PkRoom &room, qint64 nowMs);
};
