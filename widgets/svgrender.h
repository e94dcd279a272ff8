#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

// Rendering of the single-colour SVG pictures shared by the library's controls.
// Pictures are drawn in one placeholder colour (normally "#333333") and
// recoloured by replacing that text, so one file serves every skin and state.
// Not exported: only the library's own classes call these.
namespace PnSvg {

QPixmap loadSvg(const QString &file, const QColor &color, QSize size,
                const QString &placeholder = QStringLiteral("#333333"));
QPixmap renderSvg(const QString &svgText, const QColor &color, QSize size,
                  const QString &placeholder = QStringLiteral("#333333"));

// Reads a whole text file as UTF-8; a null string when it cannot be opened.
QString readSvgText(const QString &file);

} // namespace PnSvg
