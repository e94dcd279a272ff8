/*
 * Paints one member row of a room list and places its two hover buttons. paint takes the user and
 * the room flags from the model's roles and lays the row out left to right by moving the left edge
 * of one rectangle: avatar, name, then tags. The base class handles the buttons and asks
 * innerButtonInfo where each one is and whether it shows. Without showButtons the same row appears
 * with no buttons.
 */
#include "competition/pkroomuserlistdelegate.h"

#include "competition/pkroomuserlistmodel.h"
#include "net/listavatar.h"
#include "net/pkuser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace {

const int AvatarSize = 28;

// One tag: a rounded box with black text; the left edge moves past it.
void drawTag(QPainter *painter, QRect &inner, const QString &text, const QBrush &brush, int pad)
{
    // Measured with the painter's current font, so the caller sets the tag font first.
    const QFontMetrics metrics(painter->font());
    const int textWidth = metrics.horizontalAdvance(text);
    const QRect box(inner.left(), inner.center().y() - 6, textWidth + pad, 14);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(box, 2, 2);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::NoBrush);
    painter->drawText(box, Qt::AlignCenter, text);
    // The step ignores pad, so the gap to the next tag is 10 - pad. A text 20 wide with pad 4 gets
    // a box of 24, and the next tag starts 30 further on, 6 past the box.
    inner.setLeft(inner.left() + textWidth + 10);
}

} // namespace

PkRoomUserListDelegate::PkRoomUserListDelegate(QWidget *view)
    : PkRoomUserListDelegate(true, view)
{}

PkRoomUserListDelegate::PkRoomUserListDelegate(bool showButtons, QWidget *view)
    : InnerButtonItemDelegate(view)
    , m_showButtons(showButtons)
    , m_view(view)
{
    // The order matters: innerButtonInfo knows the buttons by index, 0 for the details and 1 for
    // the kick button.
    addSvgInnerButton("userDetailButton", QStringLiteral("查看资料"),
                      ":/res/svg/ic_user_detail.svg");
    addSvgInnerButton("tickButton", QStringLiteral("踢出"), ":/res/svg/ic_close.svg");
}

PkRoomUserListDelegate::~PkRoomUserListDelegate() = default;

QSize PkRoomUserListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // paint counts on this height: 40 less the margins of 5 leaves 30, which holds the 28 pixel
    // avatar with one pixel above and below.
    return QSize(100, 40);
}

void PkRoomUserListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QColor theme = option.palette.color(QPalette::Text);
    QPen thin = painter->pen();
    thin.setWidthF(0.2);

    // Saved and restored so that the faint opacity and thin pen affect the separator line only.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setOpacity(0.05);
    painter->setPen(thin);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    // Drawn before the content, so the hover panel lies beneath the avatar and text.
    if (option.state & QStyle::State_MouseOver) {
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    }

    const QVariant value = index.data(PkRoomUserListModel::UserRole);
    // A row without a user gets no avatar, name or tags.
    if (value.canConvert<PkUser>() && value.isValid()) {
        const PkUser user = value.value<PkUser>();
        painter->save();
        // From here to the restore, coordinates count from the row's top left corner.
        painter->translate(option.rect.topLeft());
        QRect inner =
            QRect(0, 0, option.rect.width(), option.rect.height()).adjusted(10, 5, -10, -5);
        painter->setOpacity(1);

        painter->setBrush(theme);
        painter->setPen(Qt::NoPen);
        ListAvatar::paintRound(
            painter, QRect(inner.left(), inner.top() + 1, AvatarSize, AvatarSize), user.getId(),
            theme, qobject_cast<QAbstractItemView *>(m_view), index);

        // The avatar's 28 plus a gap of 7.
        inner.setLeft(inner.left() + 35);
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(theme);
        // Painted text: a name is never read as markup.
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, user.getName());
        inner.setLeft(inner.left() + QFontMetrics(font).horizontalAdvance(user.getName()) + 5);

        const qint64 owner = index.data(PkRoomUserListModel::OwnerIdRole).toLongLong();
        const bool running = index.data(PkRoomUserListModel::StartedRole).toBool();
        const bool isOwner = owner == user.getId();
        font.setPixelSize(9);
        painter->setFont(font);
        const QColor grey(230, 230, 230, 240);
        // A running room shows word counts and no ready state. Before the start the owner has only
        // the owner tag, and each other member is marked ready or not.
        if (running)
            drawTag(painter, inner, QStringLiteral("%1 字").arg(user.getCount()), grey, 6);
        if (isOwner)
            drawTag(painter, inner, QStringLiteral("房主"), QColor(Qt::yellow), 4);
        if (!isOwner && !running) {
            if (user.isReady())
                drawTag(painter, inner, QStringLiteral("已准备"), QColor(Qt::green), 4);
            else
                drawTag(painter, inner, QStringLiteral("未准备"), grey, 4);
        }
        painter->restore();
    }
    // After the restore above, so the buttons are painted in the view's coordinates again,
    // matching option.rect.
    if (m_showButtons)
        paintInnerButtons(painter, option, index);
}

InnerButtonInfo PkRoomUserListDelegate::innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const
{
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool kickable = index.data(PkRoomUserListModel::KickableRole).toBool();
    const bool isMe = index.data(PkRoomUserListModel::IsMeRole).toBool();
    InnerButtonInfo info;
    info.alignment = Qt::AlignRight;
    info.cursor = Qt::ArrowCursor;
    // The kick button shows only on a hovered row whose member the model reports as kickable.
    if (i == 1) {
        info.rect = QRect(5, 5, 60, 28);
        info.visible = m_showButtons && hovered && kickable;
    } else {
        // Makes room for the kick button, which takes 5 to 65: the details button moves to 65 when
        // both show and falls back to 5 when alone. It stays hidden on the user's own row.
        info.rect = hovered && kickable ? QRect(65, 5, 80, 28) : QRect(5, 5, 80, 28);
        info.visible = m_showButtons && hovered && !isMe;
    }
    info.enabled = info.visible;
    return info;
}
