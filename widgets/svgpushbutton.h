#pragma once

#include "widgets/pnwidgets_global.h"

#include <QPushButton>
#include <memory>

class SvgIconSet;
class QStyleOptionButton;

// A push button whose single-colour SVG icon is recoloured for its state:
// normal (the palette's button-text colour), hover, pressed, checked and
// disabled, with an optional red badge.
class PNWIDGETS_EXPORT SvgPushButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString svgFile READ getSvgFile WRITE setSvgFile)
    Q_PROPERTY(QString replaceStr READ getReplaceStr WRITE setReplaceStr)
    Q_PROPERTY(QColor hoverColor READ getHoverColor WRITE setHoverColor)
    Q_PROPERTY(QColor pressedColor READ getPressedColor WRITE setPressedColor)
    Q_PROPERTY(QColor checkedColor READ getCheckedColor WRITE setCheckedColor)
    Q_PROPERTY(bool isShowRedPoint READ isShowRedPoint WRITE setShowRedPoint)
public:
    explicit SvgPushButton(QWidget *parent = nullptr);
    ~SvgPushButton() override;

    QString getSvgFile() const;
    void setSvgFile(const QString &file);
    QString getReplaceStr() const;
    void setReplaceStr(const QString &text);
    QColor getHoverColor() const;
    void setHoverColor(const QColor &color);
    QColor getPressedColor() const;
    void setPressedColor(const QColor &color);
    QColor getCheckedColor() const;
    void setCheckedColor(const QColor &color);

    bool isShowRedPoint() const;
    void setShowRedPoint(bool show, int count = 0);

    // Public so that list delegates can get the icon of an off-screen button
    // for the state they are about to draw.
    void flushIcon(const QStyleOptionButton *option);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<SvgIconSet> icons;
    bool showRedPoint = false;
    int redPointCount = 0;
};
