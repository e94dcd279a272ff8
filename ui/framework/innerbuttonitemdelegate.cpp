/*
 * Draws push buttons inside list items by having the style paint each one from a shared template
 * widget, and turns mouse events over them into a click signal. Painting and hit testing both take
 * their layout from innerButtonInfo and innerButtonRect, so the area that reacts matches the area
 * drawn. editorEvent records the pressed state and mouse buttons, then asks for a repaint in which
 * paintInnerButtons reads them. That state is held once per delegate, not per item.
 */
#include "ui/framework/innerbuttonitemdelegate.h"

#include "widgets/svgpushbutton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

InnerButtonItemDelegate::InnerButtonItemDelegate(QWidget *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{}

InnerButtonItemDelegate::~InnerButtonItemDelegate() = default;

void InnerButtonItemDelegate::addInnerButton(QWidget *button)
{
    m_innerButtons.append(button);
}

// An index out of range gives null, just like a template added as null, so a caller can't tell the
// two apart.
QWidget *InnerButtonItemDelegate::getInnerButton(qsizetype index) const
{
    return m_innerButtons.value(index);
}

SvgPushButton *InnerButtonItemDelegate::addSvgInnerButton(const char *name, const QString &text,
                                                          const char *svgFile)
{
    // The view is the parent and deletes the button; the list only keeps a plain pointer.
    auto *button = new SvgPushButton(m_view);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setSvgFile(QString::fromLatin1(svgFile));
    // An explicit hide keeps the template from appearing as a real child when the view is shown.
    button->hide();
    addInnerButton(button);
    return button;
}

void InnerButtonItemDelegate::initInnerButtonOption(int i, QStyleOptionButton *buttonOption,
                                                    const QStyleOptionViewItem &option,
                                                    const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    if (auto *button = qobject_cast<SvgPushButton *>(getInnerButton(i))) {
        // One template serves every item, so its icon is refreshed for each button drawn before it
        // is copied.
        button->flushIcon(buttonOption);
        buttonOption->icon = button->icon();
    }
}

// The default puts every button at the item's top left, 60 by 28. With several templates they
// overlap and the lowest index takes the mouse, so a subclass has to override this.
InnerButtonInfo InnerButtonItemDelegate::innerButtonInfo(int i, const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    Q_UNUSED(i)
    Q_UNUSED(option)
    Q_UNUSED(index)
    return {};
}

// The offset in info.rect counts inwards from a right or bottom edge and shifts a centred button.
// Right and bottom win if centring is set as well. Example: item at (0, 100) sized 200 x 40, rect
// (10, 0, 60, 28), right and vertically centred: x = 200 - 69 = 131, y = 20 - 14 + 0 = 6, so the
// button lands at (131, 106).
QRect InnerButtonItemDelegate::innerButtonRect(const QStyleOptionViewItem &option,
                                               const InnerButtonInfo &info)
{
    const int w = option.rect.width();
    const int h = option.rect.height();
    const QRect &r = info.rect;
    int x = r.x();
    if (info.alignment & Qt::AlignRight)
        x = w - r.right();
    else if (info.alignment & Qt::AlignHCenter)
        x = w / 2 - r.width() / 2 + r.x();
    int y = r.y();
    if (info.alignment & Qt::AlignBottom)
        y = h - r.bottom();
    else if (info.alignment & Qt::AlignVCenter)
        y = h / 2 - r.height() / 2 + r.y();
    return QRect(option.rect.topLeft() + QPoint(x, y), r.size());
}

void InnerButtonItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    paintInnerButtons(painter, option, index);
}

void InnerButtonItemDelegate::paintInnerButtons(QPainter *painter,
                                                const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    if (m_view && m_view->cursor().shape() != Qt::ArrowCursor)
        m_view->setCursor(Qt::ArrowCursor);
    const QWidget *widget = option.widget;
    const QPoint cursorPos = widget ? widget->mapFromGlobal(QCursor::pos()) : QCursor::pos();
    QStyle *style = widget ? widget->style() : QApplication::style();

    for (int i = 0; i < m_innerButtons.size(); ++i) {
        const InnerButtonInfo info = innerButtonInfo(i, option, index);
        // A button that is enabled but not visible goes on: it isn't drawn, yet it still sets the
        // cursor here and takes clicks in editorEvent.
        if (!info.visible && !info.enabled)
            continue;
        QWidget *tmpl = m_innerButtons.at(i);
        QStyleOptionButton buttonOption;
        if (tmpl) {
            buttonOption.initFrom(tmpl);
            // Runs before the text and icon size are copied, so an override that sets those loses
            // them when the template is a QAbstractButton.
            initInnerButtonOption(i, &buttonOption, option, index);
            if (auto *button = qobject_cast<QAbstractButton *>(tmpl)) {
                buttonOption.text = button->text();
                buttonOption.iconSize = button->iconSize();
            }
        }
        buttonOption.rect = innerButtonRect(option, info);
        if (info.enabled) {
            // The item's info decides, whatever enabled state initFrom copied from the template.
            buttonOption.state |= QStyle::State_Enabled;
            if (buttonOption.rect.contains(cursorPos)) {
                buttonOption.state |= QStyle::State_MouseOver;
                // The pressed flag doesn't say which button was pressed; the rectangle test above
                // limits the sunken look to the one under the cursor.
                if (m_buttonPressed && (m_mouseButtons & Qt::LeftButton))
                    buttonOption.state |= QStyle::State_Sunken;
                if (m_view)
                    m_view->setCursor(Qt::CursorShape(info.cursor));
            }
        } else {
            buttonOption.state &= ~QStyle::State_Enabled;
        }
        if (info.visible)
            style->drawControl(QStyle::CE_PushButton, &buttonOption, painter, tmpl);
    }
}

bool InnerButtonItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                          const QStyleOptionViewItem &option,
                                          const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    // Other events, such as keys, keep the base behaviour. These four never reach the base class,
    // so its toggling of an item's check box by mouse doesn't run.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    auto *mouse = static_cast<QMouseEvent *>(event);
    m_mouseButtons = mouse->buttons();
    // The event carries the position in the view's coordinates, the same as
    // the option's rectangle.
    const QPoint pos = mouse->position().toPoint();
    auto repaint = [&option] {
        if (option.widget)
            const_cast<QWidget *>(option.widget)->update(option.rect);
    };

    if (index.isValid() && model) {
        // The first enabled button under the cursor decides; only when none is
        // under it does a hovered state end, so with several buttons a move
        // inside one never reads as leaving another.
        int hit = -1;
        QRect hitRect;
        for (int i = 0; i < m_innerButtons.size() && hit < 0; ++i) {
            QStyleOptionViewItem hovered(option);
            // Lets an innerButtonInfo that enables buttons only on a hovered item see this item as
            // hovered.
            hovered.state |= QStyle::State_MouseOver;
            const InnerButtonInfo info = innerButtonInfo(i, hovered, index);
            if (!info.enabled)
                continue;
            const QRect rect = innerButtonRect(option, info);
            if (rect.contains(pos)) {
                hit = i;
                hitRect = rect;
            }
        }
        if (hit >= 0) {
            switch (type) {
            case QEvent::MouseButtonPress:
                m_buttonPressed = true;
                repaint();
                return true;
            case QEvent::MouseButtonRelease:
                m_buttonPressed = false;
                repaint();
                // Any mouse button ends the press, but only the left one reports a click.
                if (mouse->button() == Qt::LeftButton)
                    emit onInnerButtonClicked(index, hit, hitRect);
                return true;
            default:
                // Moves and double clicks come here; the flag keeps further moves inside a button
                // from repainting each time.
                if (!m_buttonHovered) {
                    m_buttonHovered = true;
                    repaint();
                }
                return true;
            }
        }
        if (m_buttonHovered) {
            m_buttonHovered = false;
            // Dragging off a button drops the press too, so coming back with the mouse button
            // still held doesn't show it sunken.
            m_buttonPressed = false;
            m_mouseButtons = Qt::NoButton;
            repaint();
            return true;
        }
    }
    // Also reached with an invalid index or no model, so a release away from the buttons can't
    // leave the pressed flag set.
    if (type == QEvent::MouseButtonRelease) {
        m_buttonPressed = false;
        return true;
    }
    return false;
}
