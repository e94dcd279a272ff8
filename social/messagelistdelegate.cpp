/*
 * Draws a dialog row by narrowing one rectangle, r, step by step: the avatar takes the left end,
 * the time the right end of the first line, and the name what is left between. The second line
 * gets the time's width back and gives part of it to the unread badge before the preview is
 * elided. The content comes from the OneChat behind the index, with the user cache supplying a
 * missing name and the badge colour. Once the painter is saved, both ways out restore it.
 */
#include "social/messagelistdelegate.h"

#include "core/quiettext.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/onechat.h"
#include "db/userdatacache.h"
#include "social/messagelistmodel.h"
#include "social/userrowpainter.h"

#include <QAbstractItemView>
#include <QPainter>

MessageListDelegate::MessageListDelegate(QObject *view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_systemIcon(QStringLiteral(":res/svg/ic_notice.svg"))
{}

MessageListDelegate::~MessageListDelegate() = default;

QSize MessageListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return QSize(200, 60);
}

int MessageListDelegate::badgeWidth(const QFontMetrics &metrics, qint64 count)
{
    // Five pixels of padding on each side, but at least the badge's height of 16: a 5 px digit
    // gives 15 and is raised to 16, a 21 px number gives 31.
    return qMax(metrics.horizontalAdvance(QString::number(count)) + 10, 16);
}

void MessageListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setOpacity(1);
    UserRowPainter::paintFrame(painter, option);

    const QSharedPointer<OneChat> chat = MessageListModel::chatAt(index);
    if (!chat) {
        painter->restore();
        return;
    }
    const QColor text = option.palette.color(QPalette::Text);
    // The time and the last line are quiet text, on the selection when the row is chosen.
    const QColor ground = QuietText::rowGround(option.state & QStyle::State_Selected);
    // For a row 200 wide at 0,0 this leaves x 10 to 189 and y 10 to 49, as QRect's right() and
    // bottom() are inclusive.
    QRect r = option.rect.adjusted(10, 10, -10, -10);

    // Avatar.
    const qint64 peer = chat->toUserId();
    const QRect box(r.topLeft(), QSize(40, 40));
    if (peer == 0) {
        UserRowPainter::paintAvatar(painter, box, m_systemIcon, QColor(255, 200, 0, 50), true);
    } else {
        QColor background = text;
        background.setAlpha(20);
        bool cached = false;
        const QPixmap avatar = UserRowPainter::avatar(
            peer, text, qobject_cast<QAbstractItemView *>(m_view), index, &cached);
        UserRowPainter::paintAvatar(painter, box, avatar, background, !cached);
    }
    r.setLeft(r.left() + 50);

    // Time of the last change.
    QuietText::apply(painter, text, 0.5, ground);
    QFont font;
    font.setPixelSize(10);
    painter->setFont(font);
    const QString time = Utils::messageTimeText(chat->updatedAt());
    const int timeWidth = painter->fontMetrics().horizontalAdvance(time);
    painter->drawText(QPoint(r.right() - timeWidth, r.top() + 10 + 4), time);
    // Reserves the time plus a 10 px gap, so a long name is elided before it: with a 30 px time,
    // the right edge moves from 189 to 149.
    r.setRight(r.right() - (timeWidth + 10));

    // Name, coloured by the peer's badge.
    painter->setOpacity(1);
    font.setPixelSize(16);
    painter->setFont(font);
    const UserDataCache *cached = CacheManager::instance()->getUserCache(peer);
    QString name = chat->toUserName();
    // Falls back from the dialog's own name to the cached one, then to the id as digits. The
    // digits are not stored, so a later paint can still pick up the cached name.
    if (name.isNull()) {
        if (cached) {
            name = cached->name();
            // Stored once, so later paints (and the chat page) have it.
            chat->updateToUserName(name);
        } else {
            name = QString::number(peer);
        }
    }
    const QString elided = painter->fontMetrics().elidedText(name, Qt::ElideRight, r.width());
    if (cached)
        painter->setPen(UserRowPainter::namePen(Utils::vipType(cached->vipOverDate()), r.topLeft(),
                                                painter->fontMetrics().horizontalAdvance(elided),
                                                text));
    painter->drawText(r, elided, QTextOption());

    // Second line: unread badge and preview.
    painter->setPen(text);
    r.setTop(r.top() + 24);
    // Undoes the narrowing for the time, which only the first line has to avoid.
    r.setRight(r.right() + timeWidth + 10);
    font.setPixelSize(12);
    painter->setFont(font);
    if (chat->notReadCount() > 0) {
        const QString count = QString::number(chat->notReadCount());
        const int w = badgeWidth(painter->fontMetrics(), chat->notReadCount());
        const QRect badge(r.right() - w, r.top(), w, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(Qt::red));
        painter->drawRoundedRect(badge, 8, 8);
        painter->setPen(QColor(Qt::white));
        painter->drawText(badge, Qt::AlignCenter, count);
        r.setRight(r.right() - (w + 10));
    }
    // Has to follow the badge, which is drawn at full opacity and leaves a white pen behind.
    QuietText::apply(painter, text, 0.5, ground);
    painter->drawText(
        r, painter->fontMetrics().elidedText(chat->lastContent(), Qt::ElideRight, r.width()),
        QTextOption());
    painter->restore();
}
