/*
 * Paints a user row with avatar, name and online mark, and gives fans who are not followed back a
 * button to follow them. The button is no widget in the row: one hidden tool button serves as the
 * pattern that paint() draws into each row, and editorEvent() compares the mouse with the same
 * rectangle. Both get it from buttonRect() and both ask hasButton() first, so what is drawn and
 * what can be clicked stay the same. The press state is shared by all rows, and the cursor
 * position decides which row shows it.
 */
#include "social/followsandfanslistdelegate.h"

#include "core/utils.h"
#include "net/friend.h"
#include "social/followsandfanslistmodel.h"
#include "social/userrowpainter.h"
#include "widgets/svgtoolbutton.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>

namespace {
// Rows live in the view's viewport: positions are taken and repaints asked there.
QWidget *rowArea(QWidget *widget)
{
    // A widget that is no item view is used as it is, and null stays null; cursorIn() then answers
    // with the point (0, 0).
    auto *view = qobject_cast<QAbstractItemView *>(widget);
    return view ? view->viewport() : widget;
}

QPoint cursorIn(QWidget *widget)
{
    QWidget *area = rowArea(widget);
    return area ? area->mapFromGlobal(QCursor::pos()) : QPoint();
}
} // namespace

FollowsAndFansListDelegate::FollowsAndFansListDelegate(QWidget *view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_followButton(new SvgToolButton(view))
{
    m_followButton->setObjectName(QStringLiteral("followButton"));
    m_followButton->setIconSize(QSize(16, 16));
    m_followButton->setSvgFile(QStringLiteral(":/res/svg/ic_friend_add.svg"));
    // Hidden for good: it only supplies icon, size and style for the drawing. The three lists
    // below run in parallel, so another button needs an entry in each of them.
    m_followButton->hide();
    // Relative to the row's top right corner. In a row 300 wide at (0, 60) that corner is (299,
    // 60), so the button lies at (265, 78). With 18 pixels above and below, its 24 fill the row
    // height of 60.
    m_buttonRects.append(QRect(-34, 18, 24, 24));
    m_buttons.append(m_followButton);
    m_hovered.append(false);
}

bool FollowsAndFansListDelegate::hasButton(const QModelIndex &index)
{
    const QVariant item = index.data(FollowsAndFansListModel::ItemRole);
    if (!index.isValid() || !item.canConvert<Friend>())
        return false;
    // Kind 1 is the fans list. Mutual fans have no button, and neither has any row of the follows
    // list.
    return index.data(FollowsAndFansListModel::KindRole).toInt() == 1 &&
           !item.value<Friend>().isEachOther();
}

QRect FollowsAndFansListDelegate::buttonRect(int button, const QRect &rowRect) const
{
    return m_buttonRects.value(button).translated(rowRect.topRight());
}

QSize FollowsAndFansListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The height of 60 belongs to the numbers in paint(): a 40 pixel avatar with margins of 10
    // above and below.
    return QSize(160, 60);
}

void FollowsAndFansListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    UserRowPainter::paintFrame(painter, option);

    const QVariant item = index.data(FollowsAndFansListModel::ItemRole);
    if (!item.canConvert<Friend>())
        return;
    const Friend user = item.value<Friend>();
    const QColor textColor = option.palette.color(QPalette::Text);
    const bool button = hasButton(index);
    // The wider right margin keeps the text clear of the button. In a row 300 wide the content
    // runs from 10 to 259 and the button starts at 265; after the avatar's 50 pixels, 200 remain
    // for the name, or 230 without a button.
    QRect r = option.rect.adjusted(10, 10, button ? -40 : -10, -10);

    // Saved because font, pen and opacity change below and must not carry over into the button or
    // the next row.
    painter->save();
    // Avatar
    QColor avatarBackground = textColor;
    avatarBackground.setAlpha(20);
    bool cached = false;
    const QPixmap avatar = UserRowPainter::avatar(
        user.getId(), textColor, qobject_cast<QAbstractItemView *>(m_view), index, &cached);
    UserRowPainter::paintAvatar(painter, QRect(r.topLeft(), QSize(40, 40)), avatar,
                                avatarBackground, !cached);
    r.setLeft(r.left() + 50);
    painter->setOpacity(1);

    // Name, drawn as text: never read as markup.
    QFont font = option.font;
    font.setPixelSize(16);
    painter->setFont(font);
    const QString rawName = user.getName();
    // Only a null name is replaced by the user's id; a name that is empty but not null is drawn as
    // empty.
    const QString name = rawName.isNull() ? QString::number(user.getId()) : rawName;
    const QString elided = QFontMetrics(font).elidedText(name, Qt::ElideRight, r.width());
    // The pen is given the width of the shortened name, that is, of the text really drawn.
    painter->setPen(UserRowPainter::namePen(Utils::vipType(user.getVipOverDate()), r.topLeft(),
                                            QFontMetrics(font).horizontalAdvance(elided),
                                            textColor));
    painter->drawText(r, elided, QTextOption());

    // Online mark
    r.setTop(r.top() + 24);
    font.setPixelSize(12);
    painter->setFont(font);
    if (user.isOnline()) {
        painter->setPen(QColor(0, 200, 0, 255));
        painter->drawText(r, QStringLiteral("● 在线"), QTextOption());
    } else {
        painter->setPen(textColor);
        painter->setOpacity(0.5);
        painter->drawText(r, QStringLiteral("● 离线"), QTextOption());
    }
    painter->restore();

    if (!button)
        return;
    painter->save();
    painter->setOpacity(1);
    // Painting comes with no mouse event, so the hover state is worked out from the current cursor
    // position, in the viewport coordinates that the row rectangles use.
    const QPoint cursor = cursorIn(m_view);
    for (int i = 0; i < m_buttons.size(); ++i) {
        SvgToolButton *templ = m_buttons.at(i);
        if (!templ)
            continue;
        QStyleOptionToolButton buttonOption;
        buttonOption.initFrom(templ);
        buttonOption.rect = buttonRect(i, option.rect);
        buttonOption.text = templ->text();
        // Assigned, not added to: initFrom() has copied the state of the hidden pattern button,
        // which says nothing about this row.
        buttonOption.state = QStyle::State_Enabled;
        const bool over = buttonOption.rect.contains(cursor);
        if (over)
            buttonOption.state |= QStyle::State_MouseOver;
        // Drawn as pressed only while the left button is down and the cursor is over this very
        // rectangle, since m_pressed does not say which row was pressed.
        if (over && m_pressed && (m_mouseButtons & Qt::LeftButton))
            buttonOption.state |= QStyle::State_Sunken;
        buttonOption.iconSize = templ->iconSize();
        // Needs the state and icon size set above, and must run before the icon is read in the
        // next line.
        templ->flushIcon(&buttonOption);
        buttonOption.icon = templ->icon();
        templ->style()->drawComplexControl(QStyle::CC_ToolButton, &buttonOption, painter, templ);
    }
    painter->restore();
}

// Mouse events over a button are used up when they press, release or change its hover state, and
// each such change repaints the viewport. Other event types go to the base class.
bool FollowsAndFansListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                             const QStyleOptionViewItem &option,
                                             const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // On a release this no longer contains the button that was let go, which is why the click test
    // below asks button() instead.
    m_mouseButtons = mouse->buttons();
    // The event's own position: the rows' rectangles are in the same viewport.
    const QPoint pos = mouse->position().toPoint();

    if (index.isValid() && hasButton(index)) {
        for (int i = 0; i < m_buttonRects.size(); ++i) {
            const bool inside = buttonRect(i, option.rect).contains(pos);
            if (inside) {
                if (type == QEvent::MouseButtonPress) {
                    m_pressed = true;
                    rowArea(m_view)->update();
                    return true;
                }
                if (type == QEvent::MouseButtonRelease) {
                    // The state is reset before the signal, so the receiver's work starts with the
                    // button already up. Releasing another mouse button also ends the press but
                    // sends no click.
                    m_pressed = false;
                    rowArea(m_view)->update();
                    if (mouse->button() == Qt::LeftButton)
                        emit onButtonClicked(index, i);
                    return true;
                }
                // Only the first move onto the button repaints; further moves inside it change
                // nothing and fall through to the end.
                if (!m_hovered.at(i)) {
                    m_hovered[i] = true;
                    rowArea(m_view)->update();
                    return true;
                }
                continue;
            }
            // Leaving the button also cancels a press, so the button is not drawn sunken when the
            // cursor comes back.
            if (m_hovered.at(i)) {
                m_hovered[i] = false;
                m_pressed = false;
                m_mouseButtons = Qt::NoButton;
                rowArea(m_view)->update();
                return true;
            }
        }
    }
    // A release elsewhere on a row, or on a row without a button, ends the press too.
    if (type == QEvent::MouseButtonRelease) {
        m_pressed = false;
        return true;
    }
    return false;
}
