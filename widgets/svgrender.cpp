/*
 * Turns SVG text into a pixmap by replacing the placeholder colour before parsing, then drawing at
 * the primary screen's pixel density. An unreadable file or an empty size gives a null pixmap.
 */
#include "widgets/svgrender.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

namespace PnSvg {

QString readSvgText(const QString &file)
{
    if (file.isEmpty())
        return QString();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // An empty file still counts as read: keep it apart from "could not read".
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

QPixmap loadSvg(const QString &file, const QColor &color, QSize size, const QString &placeholder)
{
    const QString text = readSvgText(file);
    if (text.isNull())
        return QPixmap();
    return renderSvg(text, color, size, placeholder);
}

QPixmap renderSvg(const QString &svgText, const QColor &color, QSize size,
                  const QString &placeholder)
{
    QString text = svgText;
    if (!placeholder.isEmpty())
        text.replace(placeholder, color.name(QColor::HexRgb), Qt::CaseSensitive);

    QSvgRenderer renderer(text.toUtf8());
    // QSize() is invalid and falls back to the picture's own size; QSize(0, 0) counts as valid and
    // ends in the null pixmap below.
    const QSize logical = size.isValid() ? size : renderer.defaultSize();
    if (logical.isEmpty())
        return QPixmap();

    qreal ratio = 1.0;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        ratio = screen->devicePixelRatio();
    // 16x16 at ratio 1.5 becomes 24x24 device pixels, shown as 16x16 once the ratio is set.
    const QSize pixels(qRound(logical.width() * ratio), qRound(logical.height() * ratio));

    QPixmap pixmap(pixels);
    pixmap.fill(Qt::transparent);
    // Unparsable text with a usable size yields a transparent pixmap, not a null one.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace PnSvg
