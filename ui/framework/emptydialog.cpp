/*
 * Paints an icon with a line of text below it and keeps the panel centred on its parent. showEmpty
 * creates, fills and shows the panel; the final size is worked out only in paintEvent, which
 * measures the text, fixes the size, draws and then centres again. The icon is cached and loaded
 * anew when the palette's text colour changes.
 */
#include "ui/framework/emptydialog.h"

#include "core/quiettext.h"
#include "core/utils.h"

#include <QPainter>
#include <QStyleOption>

namespace {
// Works in the parent's coordinates: a widget 100 wide in a parent 400 wide goes to x = 200 - 50 =
// 150. Without a parent it does nothing.
void centreOnParent(QWidget *widget)
{
    if (QWidget *parent = widget->parentWidget())
        widget->move(parent->width() / 2 - widget->width() / 2,
                     parent->height() / 2 - widget->height() / 2);
}
} // namespace

EmptyDialog::EmptyDialog(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(42);
    centreOnParent(this);
}

EmptyDialog::~EmptyDialog() = default;

EmptyDialog *EmptyDialog::showEmpty(QWidget *parent, const QString &text, bool showBackground)
{
    auto *dialog = new EmptyDialog(parent);
    dialog->m_text = text;
    dialog->setProperty("showBackground", showBackground);
    dialog->show();
    return dialog;
}

void EmptyDialog::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOption option;
    option.initFrom(this);
    // A QWidget subclass with its own paintEvent must draw this primitive itself, or a style
    // sheet's background and border would not appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QColor color = palette().color(QPalette::Text);
    // m_pixmapColor starts as an invalid colour, so the first paint always loads the icon.
    if (color != m_pixmapColor) {
        m_pixmapColor = color;
        m_pixmap = Utils::loadSvg(QStringLiteral(":res/svg/ic_empty.svg"), color, QSize(32, 32),
                                  QStringLiteral("#333333"));
    }
    QuietText::apply(&painter, painter.pen().color());
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);

    const QFontMetrics metrics(font);
    // A text 60 wide gives a panel 90 wide, and an icon 32 high gives 32 + 14 + 30 = 76. Once size
    // and position stop changing, this call and the final centring have no effect, so painting
    // does not keep triggering itself.
    setFixedSize(qMin(maximumWidth(), metrics.horizontalAdvance(m_text) + 30),
                 qMin(maximumHeight(), m_pixmap.height() + 14 + 30));

    const QRect cr = contentsRect();
    const QString elided = metrics.elidedText(m_text, Qt::ElideRight, width() - 20);
    painter.drawText(cr.right() / 2 - metrics.horizontalAdvance(elided) / 2, cr.bottom() / 2 + 24,
                     elided);
    // Set after the text is drawn, so only the icon is half transparent.
    painter.setOpacity(0.5);
    const QSize iconSize = m_pixmap.deviceIndependentSize().toSize();
    painter.drawPixmap(cr.right() / 2 - iconSize.width() / 2,
                       cr.bottom() / 2 - 8 - iconSize.height() / 2, m_pixmap);
    centreOnParent(this);
}
