// The competition-room cards of the chat list: the invitation card of a
// private chat and the round-result card of a room's chat.
#include "social/chatdialoglistdelegate.h"

#include "competition/pkroommanager.h"
#include "core/utils.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "net/listavatar.h"
#include "net/pkroom.h"
#include "social/chatdialoglistmodel.h"
#include "widgets/svgpushbutton.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

// "pkEquipmentLimit" values.
const int PhoneOnly = 1;
// Either value takes the other device's icon off the invitation card. With 1 only the phone is
// drawn, with 2 only the computer, and with any other value both.
const int PcOnly = 2;

// An odd type counts the target in minutes, an even one in words: type 3 with a count of 30 gives
// 目标30分钟, type 2 with 500 gives 目标500字. paintInvitationCard reads the room kind from the same
// parity, so the two must change together.
QString targetText(const PkRoom &room)
{
    const bool minutes = room.getPkType() % 2 != 0;
    return QStringLiteral("目标%1%2")
        .arg(room.getPkCount())
        .arg(minutes ? QStringLiteral("分钟") : QStringLiteral("字"));
}

// Changes the painter's current font instead of building a new one. A call without a weight
// therefore keeps the last one set: the chips and names drawn after a call with 400 stay at 400.
void setFontPixels(QPainter *painter, int pixels, int weight = -1)
{
    QFont font = painter->font();
    font.setPixelSize(pixels);
    if (weight > 0)
        font.setWeight(QFont::Weight(weight));
    painter->setFont(font);
}

} // namespace

// Takes four fifths of the view, up to 400 pixels. The division comes first and drops the
// remainder: 480 gives 4 * 96 = 384, 499 gives 4 * 99 = 396, and from 500 on the width stays at
// 400.
int ChatDialogListDelegate::resultCardWidth(int viewWidth)
{
    const int fifth = viewWidth / 5;
    return fifth < 100 ? 4 * fifth : 400;
}

QString ChatDialogListDelegate::resultSummary(const PkRoom &room, const QDateTime &createdAt)
{
    // Measured from the start to the line's time (the end frame's time); a
    // clock that runs behind the service's never shows a negative time.
    const qint64 seconds = room.getStartTime().secsTo(createdAt);
    // Only full minutes count, so 119 seconds show as 1. A start 90 seconds after the line's time
    // gives -1, which the lower bound turns into 0.
    const qint64 minutes = qMax<qint64>(0, seconds / 60);
    return QStringLiteral("%1   %2").arg(targetText(room),
                                         QStringLiteral("用时%1分钟").arg(minutes));
}

// The place counts from 0, as paintResultCard passes its loop index, while the badge beside it
// shows that index plus one.
QStringList ChatDialogListDelegate::resultChips(int place, int members, int count)
{
    // The pair holds the coins first and the experience second, the reverse of the chip order
    // below.
    const QPair<int, int> reward = PkRoomManager::getRankReward(place, members);
    return {QStringLiteral("经验+%1").arg(reward.second),
            QStringLiteral("代币+%1").arg(reward.first), QStringLiteral("%1字").arg(count)};
}

InnerButtonInfo ChatDialogListDelegate::innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const
{
    Q_UNUSED(i)
    Q_UNUSED(option)
    InnerButtonInfo info;
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!line) {
        info.rect = QRect();
        return info;
    }
    info.rect = QRect(280, 20, 80, 28);
    info.alignment = Qt::AlignBottom;
    // Both flags below follow this one test, so on every other line, the user's own invitation
    // included, the button is neither shown nor enabled.
    const bool join =
        line->type() == ChatContentType::PkInvitation && !index.data(ChatRole::IsSelf).toBool();
    info.visible = join;
    info.enabled = join;
    info.cursor = Qt::ArrowCursor;
    return info;
}

// Works down the card with k, the area still free: each finished part moves its left or top edge,
// so the order of the blocks fixes the layout. The line must carry a room, which is used at once.
// The painter comes back translated, with font, pen, brush and opacity changed.
void ChatDialogListDelegate::paintInvitationCard(QPainter *painter,
                                                 const QStyleOptionViewItem &option,
                                                 const QModelIndex &index, ChatContent &line,
                                                 const QRect &content, bool own) const
{
    PkRoom *room = line.getPkRoom();
    const QColor text = option.palette.color(QPalette::Text);
    // An own card sits against the right end of the content: if that spans x 0 to 499, the card
    // starts at 179. From here on all coordinates are relative to the card's corner.
    painter->translate(own ? QPoint(content.right() - 320, content.top()) : content.topLeft());
    // The outline and fill use the pen and brush the painter arrives with; this method sets its
    // own only afterwards.
    painter->drawRoundedRect(QRect(0, 0, 320, 120), 5, 5);
    QRect k = QRect(0, 0, 320, 120).adjusted(10, 10, -10, -10);

    // The owner.
    painter->setBrush(text);
    ListAvatar::paintRound(painter, QRect(k.topLeft(), QSize(24, 24)), room->getUserId(), text,
                           qobject_cast<QAbstractItemView *>(m_view), index);
    k.setLeft(k.left() + 30);

    setFontPixels(painter, 14, 700);
    painter->setPen(text);
    const QString title = painter->fontMetrics().elidedText(
        room->getUserName() + QStringLiteral("的拼字房"), Qt::ElideRight, k.width() - 50);
    painter->drawText(QRect(k.left(), k.top(), k.width() - 60, 20), 0, title);
    k.setTop(k.top() + 24);

    setFontPixels(painter, 12, 400);
    painter->setOpacity(0.5);
    const QString message =
        painter->fontMetrics().elidedText(room->getPkMsg(), Qt::ElideRight, k.width());
    painter->drawText(QRect(k.left(), k.top(), k.width(), 16), 0, message);
    k.setTop(k.top() + 22);

    // Tag chips.
    setFontPixels(painter, 9);
    // Types from 2 up add the locked prefix and odd ones are timed: 3 reads 锁定时间房, 0 reads 字数房.
    // The lock icon further down asks isLock() instead.
    const int type = room->getPkType();
    const QString kind = (type >= 2 ? QStringLiteral("锁定") : QString()) +
                         (type % 2 != 0 ? QStringLiteral("时间房") : QStringLiteral("字数房"));
    const bool started = room->isStart();
    struct Chip
    {
        QString text;
        QColor brush;
        QColor pen;
    };
    const Chip chips[] = {
        {QStringLiteral("房间号：%1").arg(room->getId()), text, text},
        {kind, text, text},
        {targetText(*room), text, text},
        {started ? QStringLiteral("拼字中") : QStringLiteral("等待中"),
         started ? text : QColor(Qt::green), started ? text : QColor(0, 200, 0, 200)},
    };
    // Ends up as the pen of the status chip, so the occupancy is green while the room waits and
    // has the text colour once it has started. A chip added after the status would change that.
    QColor lastPen = text;
    for (const Chip &chip : chips) {
        // A text 40 pixels wide gets a background of 50, starts 4 pixels inside it and moves the
        // next chip 54 to the right, which leaves a gap of 4.
        const int width = painter->fontMetrics().horizontalAdvance(chip.text);
        painter->setPen(Qt::NoPen);
        painter->setBrush(chip.brush);
        painter->setOpacity(0.05);
        painter->drawRoundedRect(QRect(k.left(), k.top(), width + 10, 20), 2, 2);
        painter->setOpacity(0.5);
        painter->setPen(chip.pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawText(QRect(k.left() + 4, k.top() + 4, width, 16), 0, chip.text);
        k.setLeft(k.left() + width + 14);
        lastPen = chip.pen;
    }

    // Occupancy, red when full.
    setFontPixels(painter, 16);
    painter->setPen(room->getNowLen() == room->getMaxLen() ? QColor(Qt::red) : lastPen);
    // Moving the left edge of k never changed its right one, still 309, so the box covers x 249 to
    // 308. The top is a fixed 10 because k has already moved down to the chips.
    painter->drawText(QRect(k.right() - 60, 10, 60, 20), Qt::AlignRight | Qt::AlignVCenter,
                      QStringLiteral("%1/%2").arg(room->getNowLen()).arg(room->getMaxLen()));

    // The three pixmaps are kept for one text colour, so the files are loaded again only when the
    // palette's colour changes and not on each paint.
    if (text != m_iconColor) {
        m_iconColor = text;
        m_lockPixmap = Utils::loadSvg(QStringLiteral(":/res/svg/ic_lock.svg"), text, QSize(18, 18));
        m_phonePixmap =
            Utils::loadSvg(QStringLiteral(":/res/svg/ic_phone.svg"), text, QSize(20, 20));
        m_computerPixmap =
            Utils::loadSvg(QStringLiteral(":/res/svg/ic_computer.svg"), text, QSize(20, 20));
    }
    k.setTop(k.top() + 28);
    // The chips have pushed the left edge away, so it starts over. The lambda steps 20 before it
    // draws, which puts the icons at x 40, 60 and 80 with no hole where one is left out.
    k.setLeft(20);
    const int limit = room->getEquipmentLimit();
    auto icon = [&](const QPixmap &pixmap, QSize size) {
        k.setLeft(k.left() + 20);
        painter->drawPixmap(QRect(k.topLeft(), size), pixmap);
    };
    if (room->isLock())
        icon(m_lockPixmap, QSize(18, 18));
    if (limit != PhoneOnly)
        icon(m_computerPixmap, QSize(20, 20));
    if (limit != PcOnly)
        icon(m_phonePixmap, QSize(20, 20));
}

// Draws one row of 30 pixels for each member, in the order of the room's list. That order is taken
// as the ranking: nothing is sorted here, and the index decides both badge and reward.
void ChatDialogListDelegate::paintResultCard(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index, ChatContent &line) const
{
    PkRoom *room = line.getPkRoom();
    const QList<PkUser> &members = room->getUserList();
    const int n = int(members.size());
    const QColor text = option.palette.color(QPalette::Text);
    const int viewWidth = m_view ? m_view->width() : 0;
    const int w = resultCardWidth(viewWidth);
    painter->translate((viewWidth - w) / 2, option.rect.top());

    painter->setPen(Qt::NoPen);
    painter->setBrush(text);
    painter->setOpacity(0.1);
    // The 60 covers the heading (28), the summary (22) and 10 pixels below the last row. With 3
    // members the card is 150 high and the rows end at 140.
    painter->drawRoundedRect(QRect(0, 0, w, n * 30 + 60), 5, 5);
    painter->setOpacity(1);
    painter->setPen(text);
    painter->setBrush(Qt::NoBrush);

    // Later setFontPixels calls build on this font, so the 400 passed for the summary is also what
    // ends the bold for the rows.
    QFont font = option.font;
    font.setWeight(QFont::Bold);
    font.setPixelSize(14);
    painter->setFont(font);
    painter->drawText(QRect(0, 0, w, 28), Qt::AlignCenter, QStringLiteral("本轮拼字结束"));
    int top = 28;

    const QString summary = resultSummary(*room, line.createdAt());
    setFontPixels(painter, 10, 400);
    painter->drawText(QRect(0, top, w, 12), Qt::AlignCenter, summary);
    top += 22;

    painter->setRenderHint(QPainter::Antialiasing, true);
    // Badges and chips are filled with the text colour, so what is written on them needs this
    // second colour to be readable.
    const QColor contrast = Utils::contrastColor(text);
    auto *view = qobject_cast<QAbstractItemView *>(m_view);
    for (int i = 0; i < n; ++i) {
        const PkUser &member = members.at(i);
        // Place badge.
        painter->setPen(Qt::NoPen);
        painter->setBrush(text);
        painter->setOpacity(0.8);
        painter->drawEllipse(QRect(10, top + 7, 16, 16));
        painter->setOpacity(1);
        setFontPixels(painter, 12);
        painter->setPen(contrast);
        painter->drawText(QRect(10, top + 7, 16, 16), Qt::AlignCenter, QString::number(i + 1));

        painter->setPen(text);
        painter->setBrush(text);
        ListAvatar::paintRound(painter, QRect(37, top + 3, 24, 24), member.getId(), text, view,
                               index);

        const QStringList chips = resultChips(i, n, member.getCount());
        setFontPixels(painter, 8);
        int x = w - 9;
        for (const QString &chip : chips) {
            const int width = painter->fontMetrics().horizontalAdvance(chip);
            // x is the left edge of the chip last placed. With w = 400 it starts at 391: a first
            // text of 41 gives 341, a second of 31 gives 300. The extra 1 keeps a one-pixel gap
            // between neighbours, and the first chip has no neighbour to its right.
            x = x - width - 9 - (x == w - 9 ? 0 : 1);
            const QRect rect(x, top + 8, width + 9, 8 + 4);
            painter->setPen(Qt::NoPen);
            painter->setBrush(text);
            painter->setOpacity(0.8);
            painter->drawRoundedRect(rect, 2, 2);
            painter->setPen(contrast);
            painter->setOpacity(1);
            painter->drawText(rect, Qt::AlignCenter, chip);
        }

        painter->setPen(text);
        painter->setBrush(Qt::NoBrush);
        setFontPixels(painter, 12);
        // After the loop x is the left edge of the leftmost chip, so the name ends 5 pixels before
        // it: x = 250 gives a box from 65 to 245. The chips must therefore be placed before the
        // name.
        const QRect nameBox(65, top, x - 70, 30);
        painter->drawText(
            nameBox, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(member.getName(), Qt::ElideRight, nameBox.width()));
        top += 30;
    }
}
