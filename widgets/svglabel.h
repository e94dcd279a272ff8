/*
 * Declares a QLabel that repaints itself and overrides the mouse press and release handlers, with
 * its picture file, placeholder text and rainbow flag open to Qt's property system. The properties
 * have no NOTIFY signal, so a change to one is not announced through them.
 */
#pragma once

#include "widgets/pnwidgets_global.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>

class QStyleOptionFrame;

// A label showing a single-colour SVG recoloured in the palette's button-text
// colour, or plain (optionally rainbow-coloured) text; clickable.
class PNWIDGETS_EXPORT SvgLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString svgFile READ getSvgFile WRITE setSvgFile)
    Q_PROPERTY(QString replaceStr READ getReplaceStr WRITE setReplaceStr)
    Q_PROPERTY(bool showRainbowColor READ getShowRainbowColor WRITE setShowRainbowColor)
public:
    explicit SvgLabel(QWidget *parent = nullptr);

    QString getSvgFile() const;
    void setSvgFile(const QString &file);
    QString getReplaceStr() const;
    void setReplaceStr(const QString &text);
    bool getShowRainbowColor() const;
    void setShowRainbowColor(bool show);

    void flushIcon(const QStyleOptionFrame *option);

signals:
    // A signal despite its handler-like name; QLabel has no click signal of its own.
    void onClick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString svgFile;
    // Same text as the default placeholder in PnSvg, where matching is case-sensitive.
    QString replaceStr = QStringLiteral("#333333");
    QString svgText;
    QColor lastColor;
    QPixmap emptyLabelPixmap;
    bool showRainbowColor = false;
    bool isPressed = false;
};
