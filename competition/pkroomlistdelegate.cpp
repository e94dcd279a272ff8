/*
 * Draws one room as a card, working from a copy of the room that the model gives under
 * Qt::UserRole. paint lays the card out from top to bottom by moving the edges of one inner
 * rectangle, then takes the icon positions from iconPlaces, which needs no painter and so can also
 * be asked from outside. The icon pixmaps, their colour and the last hovered row are kept between
 * calls in mutable members, because painting is const.
 */
#include "competition/pkroomlistdelegate.h"

#include "competition/pkroomtext.h"
#include "core/quiettext.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "net/listavatar.h"
#include "net/pkroom.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace {

const int AvatarSize = 34;

// The inner rectangle of a cell.
QRect innerRect(const QSize &cell)
{
    // A cell of 1000 x 100 gives x 15 to 984 and y 15 to 84, since QRect's right and bottom are
    // the last pixels inside.
    return QRect(QPoint(0, 0), cell).adjusted(15, 15, -15, -15);
}

} // namespace

PkRoomListDelegate::PkRoomListDelegate(QObject *view)
    : QStyledItemDelegate(view)
    , m_view(qobject_cast<QWidget *>(view))
{}

PkRoomListDelegate::~PkRoomListDelegate() = default;

QSize PkRoomListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(1000, 100);
}

void PkRoomListDelegate::updateIcons(const QColor &color) const
{
    // SVGs are rendered again only when the colour changes, for instance after a change of skin;
    // the null test forces the first load.
    if (color == m_iconColor && !m_lockIcon.isNull())
        return;
    m_iconColor = color;
    m_lockIcon = Utils::loadSvg(QStringLiteral(":/res/svg/ic_lock.svg"), color, QSize(18, 18));
    m_phoneIcon = Utils::loadSvg(QStringLiteral(":/res/svg/ic_phone.svg"), color, QSize(20, 20));
    m_computerIcon =
        Utils::loadSvg(QStringLiteral(":/res/svg/ic_computer.svg"), color, QSize(20, 20));
}

// Each icon present moves the right edge 20 px left and starts at the new edge. In a 1000 x 100
// cell the edge starts at 984: a locked room gets its lock at x 964, y 65, and a phone icon then
// lands at x 944, y 64. Without the lock the phone icon takes x 964. A limit other than 1 or 2
// leaves both device rectangles null, and paint skips null ones.
PkRoomListDelegate::IconPlaces PkRoomListDelegate::iconPlaces(const PkRoom &room, const QSize &cell)
{
    IconPlaces places;
    QRect inner = innerRect(cell);
    inner.setLeft(inner.left() + 44);
    inner.setTop(inner.top() + 50);
    if (room.isLock()) {
        inner.setRight(inner.right() - 20);
        places.lock = QRect(inner.right(), inner.bottom() - 19, 18, 18);
    }
    if (room.getEquipmentLimit() == 1) {
        inner.setRight(inner.right() - 20);
        places.phone = QRect(inner.right(), inner.bottom() - 20, 20, 20);
    } else if (room.getEquipmentLimit() == 2) {
        inner.setRight(inner.right() - 20);
        places.computer = QRect(inner.right(), inner.bottom() - 20, 20, 20);
    }
    return places;
}

void PkRoomListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &givenOption,
                               const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::UserRole);
    // Anything that is not a room gets the standard item painting; this return comes before
    // painter->save(), so nothing has to be restored.
    if (!index.isValid() || !value.canConvert<PkRoom>() || !value.isValid()) {
        QStyledItemDelegate::paint(painter, givenOption, index);
        return;
    }
    const PkRoom room = value.value<PkRoom>();
    QStyleOptionViewItem option = givenOption;
    // Cleared on the copy, so that the style's item panel below draws no selection highlight.
    option.state &= ~QStyle::State_Selected;
    const QRect r = option.rect;
    const QColor theme = option.palette.color(QPalette::Text);
    // On a dark ground the half-faded text and the green of a waiting room cannot be
    // read, so the quiet texts take the skin's quiet text colour and the state and the
    // count the text colour.
    const bool darkGround = SkinManager::isDark();
    painter->save();
    QPen thin = painter->pen();
    thin.setWidthF(0.2);
    thin.setColor(theme);

    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setOpacity(0.1);
    painter->setPen(thin);
    painter->drawRect(r);
    painter->setOpacity(1);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const bool running = room.isStart();
    painter->setPen(Qt::NoPen);
    // The whole card gets a tint of 2 % opacity: the text colour for a running room, green for a
    // waiting one.
    painter->setBrush(running ? theme : QColor(Qt::green));
    painter->setOpacity(0.02);
    painter->drawRect(r);
    painter->setPen(thin);
    painter->setBrush(Qt::NoBrush);
    painter->setOpacity(1);

    // Only waiting rooms get the style's hover panel and the hand cursor.
    if (!running) {
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
        if (m_view) {
            if (option.state & QStyle::State_MouseOver) {
                m_hoverRow = index.row();
                m_view->setCursor(Qt::PointingHandCursor);
            } else if (m_hoverRow == index.row()) {
                m_view->setCursor(Qt::ArrowCursor);
            }
        }
    }

    // From here on coordinates are relative to the cell, as iconPlaces returns them.
    painter->translate(r.topLeft());
    QRect inner = innerRect(r.size());

    painter->setBrush(theme);
    ListAvatar::paintRound(painter, QRect(inner.topLeft(), QSize(AvatarSize, AvatarSize)),
                           room.getUserId(), theme, qobject_cast<QAbstractItemView *>(m_view),
                           index);
    painter->setBrush(Qt::NoBrush);

    // 44 px are the 34 px avatar and a gap of 10; iconPlaces uses the same indent.
    inner.setLeft(inner.left() + 44);
    QFont font = painter->font();
    font.setPixelSize(16);
    painter->setFont(font);
    painter->setPen(theme);
    // The title gives up 50 px on the right for the member count, which is drawn in the same line.
    const QString title = QFontMetrics(font).elidedText(
        room.getUserName() + QStringLiteral("的拼字房"), Qt::ElideRight, inner.width() - 50);
    painter->drawText(QRect(inner.left(), inner.top(), inner.width() - 50, 20),
                      Qt::AlignLeft | Qt::AlignTop, title);

    inner.setTop(inner.top() + 26);
    font.setPixelSize(12);
    painter->setFont(font);
    QuietText::apply(painter, theme);
    painter->drawText(
        QRect(inner.left(), inner.top(), inner.width(), 16), Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(font).elidedText(room.getPkMsg(), Qt::ElideRight, inner.width()));

    // The top edge has gone from 15 (title) over 41 (message) to 65, so the 20 px high tags end at
    // 84, the inner bottom of a 100 px high card.
    inner.setTop(inner.top() + 24);
    font.setPixelSize(10);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    QPen statePen = thin;
    // Draws one tag and moves inner's left edge past it, so the order of the calls is the order on
    // the card. A text 40 px wide gets a box of 50, and the next tag starts 54 px further on,
    // leaving a gap of 4.
    auto tag = [&](const QString &text, const QBrush &brush, const QPen &pen) {
        const int w = metrics.horizontalAdvance(text);
        painter->setPen(Qt::NoPen);
        painter->setBrush(brush);
        painter->setOpacity(0.05);
        painter->drawRoundedRect(QRect(inner.left(), inner.top(), w + 10, 20), 2, 2);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(pen);
        // Text in the text colour is quiet text; a state's own colour is half faded.
        if (pen.color() == theme)
            QuietText::apply(painter, theme);
        else
            painter->setOpacity(0.5);
        // The box is only the rounded advance wide: the text may pass it by a
        // fraction of a pixel and would then break after "：" (or before a
        // unit) onto a line outside the card. One line, unclipped.
        painter->drawText(QRect(inner.left() + 4, inner.top() + 4, w, 16),
                          Qt::TextSingleLine | Qt::TextDontClip, text);
        inner.setLeft(inner.left() + w + 14);
    };
    tag(PkRoomText::numberText(room), theme, thin);
    tag(PkRoomText::typeText(room.getPkType()), theme, thin);
    tag(PkRoomText::targetText(room), theme, thin);
    if (running) {
        tag(PkRoomText::statusText(room), theme, thin);
    } else {
        // On a dark ground the thin pen has the text colour, which sends tag down its quiet text
        // branch.
        statePen = darkGround ? thin : QPen(QColor(0, 200, 0, 200));
        tag(PkRoomText::statusText(room), QColor(Qt::green), statePen);
    }

    font.setPixelSize(18);
    painter->setFont(font);
    // No opacity is set after the tags, so the count and the icons are drawn with the one the last
    // tag left, 0.5 after a green state tag.
    const bool roomFull = room.getNowLen() == room.getMaxLen();
    painter->setPen(roomFull && !darkGround ? QPen(Qt::red) : statePen);
    // Computed afresh, because the tags have used up the left part of inner.
    const QRect full = innerRect(r.size());
    painter->drawText(QRect(full.right() - 55, 15, 60, 20), Qt::AlignRight | Qt::AlignVCenter,
                      PkRoomText::countText(room));

    updateIcons(theme);
    const IconPlaces places = iconPlaces(room, r.size());
    if (!places.lock.isNull())
        painter->drawPixmap(places.lock, m_lockIcon);
    if (!places.phone.isNull())
        painter->drawPixmap(places.phone, m_phoneIcon);
    if (!places.computer.isNull())
        painter->drawPixmap(places.computer, m_computerIcon);
    painter->restore();
}
