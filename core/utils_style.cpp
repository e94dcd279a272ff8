// Style sheets and SVG pictures of Utils.
#include "core/utils.h"

#include "core/skinmanager.h"

#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>

namespace {

// The SVG text of a file, or a null string when it cannot be read.
QString readSvgText(const QString &file)
{
    if (file.isEmpty())
        return QString();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(in.readAll());
}

} // namespace

void Utils::loadQss(QWidget *widget, const QString &file)
{
    SkinManager::applyQss(widget, QStringList{file});
}

void Utils::loadQssList(QWidget *widget, const QStringList &files)
{
    SkinManager::applyQss(widget, files);
}

void Utils::setHideBorder(QWidget *widget, bool hide)
{
    // The property holds the opposite of the argument: hide = true stores showBorder = false.
    // Setting a property does not make a style sheet match its selectors again; repolish does
    // that.
    if (widget)
        widget->setProperty("showBorder", !hide);
}

void Utils::repolish(QWidget *widget)
{
    if (!widget)
        return;
    QStyle *style = widget->style();
    // Unpolish comes first, so that the style drops what it set up for the widget before polish
    // matches the rules against the current property values.
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

QPixmap Utils::loadSvg(const QString &file, const QColor &color, QSize size,
                       const QString &placeholder)
{
    const QString text = readSvgText(file);
    if (text.isNull())
        return QPixmap();
    return renderSvg(text, color, size, placeholder);
}

QPixmap Utils::renderSvg(const QString &svgText, const QColor &color, QSize size,
                         const QString &placeholder)
{
    QString text = svgText;
    // The colour goes in as #rrggbb text before parsing, without its alpha. An invalid colour
    // keeps the picture's own colours, and an empty placeholder must stay out because
    // QString::replace would match it at every position.
    if (color.isValid() && !placeholder.isEmpty())
        text.replace(placeholder, color.name(QColor::HexRgb), Qt::CaseSensitive);
    QSvgRenderer renderer(text.toUtf8());
    // A default QSize() is -1 x -1 and so invalid, which picks the SVG's own size; 0 x 0 is valid
    // and ends in the null pixmap below.
    const QSize logical = size.isValid() ? size : renderer.defaultSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The picture is painted in device pixels to stay sharp: 20 x 20 at a ratio of 1.5 becomes 30
    // x 30.
    const QSize device(int(std::round(logical.width() * ratio)),
                       int(std::round(logical.height() * ratio)));
    if (device.isEmpty())
        return QPixmap();
    QPixmap pixmap(device);
    // A new pixmap has undefined content. Cleared here, it stays transparent at the given size
    // when the text is no valid SVG.
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        // The inner block ends the painter before the ratio is set. Until then the pixmap's ratio
        // is 1, so the target rectangle counts in device pixels.
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(device)));
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap Utils::svgPixmap(const QString &file, QSize size)
{
    return loadSvg(file, QColor(), size, QStringLiteral("#333333"));
}

QIcon Utils::svgIcon(QWidget *widget, const QString &file, QSize size, const QString &placeholder)
{
    QIcon icon;
    if (!widget)
        return icon;
    const QString text = readSvgText(file);
    if (text.isNull())
        return icon;
    const QPalette &palette = widget->palette();
    const std::pair<QColor, QIcon::Mode> modes[] = {
        {palette.color(QPalette::Active, QPalette::ButtonText), QIcon::Normal},
        {palette.color(QPalette::Disabled, QPalette::ButtonText), QIcon::Disabled},
    };
    for (const auto &[color, mode] : modes) {
        if (!color.isValid())
            continue;
        icon.addPixmap(renderSvg(text, QColor(color.name(QColor::HexRgb)), size, placeholder), mode,
                       QIcon::Off);
    }
    return icon;
}

QColor Utils::contrastColor(const QColor &background)
{
    // The weights add up to 32, so grey stays within 0 to 255. Pure red gives 2805 / 32 = 87 and
    // the light colour; yellow gives 6885 / 32 = 215 and the dark one.
    const int grey = (11 * background.red() + 16 * background.green() + 5 * background.blue()) / 32;
    return grey > 127 ? QColor(49, 50, 52) : QColor(252, 253, 255);
}

QPen Utils::rainbowPen(const QRect &rect)
{
    // The gradient uses the coordinates of rect itself, so the pen suits drawing at that place.
    // Its stops lie a sixth apart, 0.5 being 3/6.
    QLinearGradient gradient(rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height());
    gradient.setColorAt(0.0, QColor(255, 0, 0));
    gradient.setColorAt(1.0 / 6, QColor(255, 97, 0));
    gradient.setColorAt(2.0 / 6, QColor(255, 255, 0));
    gradient.setColorAt(0.5, QColor(0, 255, 0));
    gradient.setColorAt(4.0 / 6, QColor(0, 255, 255));
    gradient.setColorAt(5.0 / 6, QColor(0, 0, 255));
    gradient.setColorAt(1.0, QColor(255, 0, 255));
    return QPen(QBrush(gradient), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
