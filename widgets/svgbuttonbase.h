#pragma once

#include "widgets/pnwidgets_global.h"

#include <QColor>
#include <QString>
#include <memory>

class SvgIconSet;

// The properties of an SVG button, for style sheets and designers. A class
// template cannot carry them (it has no meta-object): each button class
// declares them with this macro next to Q_OBJECT, where moc reads them.
#define PN_SVG_BUTTON_PROPERTIES                                                                   \
    Q_PROPERTY(QString svgFile READ getSvgFile WRITE setSvgFile)                                   \
    Q_PROPERTY(QString replaceStr READ getReplaceStr WRITE setReplaceStr)                          \
    Q_PROPERTY(QColor hoverColor READ getHoverColor WRITE setHoverColor)                           \
    Q_PROPERTY(QColor pressedColor READ getPressedColor WRITE setPressedColor)                     \
    Q_PROPERTY(QColor checkedColor READ getCheckedColor WRITE setCheckedColor)                     \
    Q_PROPERTY(bool isShowRedPoint READ isShowRedPoint WRITE setShowRedPoint)

// What the SVG push and tool buttons share: the single-colour SVG icon,
// recoloured for the state (normal in the palette's button-text colour, hover,
// pressed, checked, disabled), and the red badge's state. Button is the Qt
// button class, Option its style option. Each subclass paints the button and
// places the badge in its own way.
template <class Button, class Option> class PNWIDGETS_EXPORT SvgButtonBase : public Button
{
public:
    explicit SvgButtonBase(QWidget *parent = nullptr);
    ~SvgButtonBase() override;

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
    void flushIcon(const Option *option);

protected:
    // The style option of a paint, with the icon for its state.
    Option paintOption();
    int redPointCount() const { return m_redPointCount; }

private:
    std::unique_ptr<SvgIconSet> m_icons;
    bool m_showRedPoint = false;
    int m_redPointCount = 0;
};
