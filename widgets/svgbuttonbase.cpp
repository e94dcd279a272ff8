/*
 * Keeps a button's icon in step with its state and colours, mostly from the paint path.
 * paintOption builds the style option and passes it to flushIcon, which has SvgIconSet render what
 * changed, picks the icon for the state and sets it on the button. The colour setters just store a
 * value and ask for a repaint. The bodies live here and not in the header, so a new pair of Button
 * and Option needs its own instantiation at the end.
 */
#include "widgets/svgbuttonbase.h"

#include "widgets/svgiconset.h"

#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

template <class Button, class Option>
SvgButtonBase<Button, Option>::SvgButtonBase(QWidget *parent)
    : Button(parent)
    , m_icons(std::make_unique<SvgIconSet>())
{
    // Hover has a picture of its own, so entering and leaving must repaint.
    this->setAttribute(Qt::WA_Hover);
}

// Defined here because the unique_ptr needs the complete SvgIconSet to delete it, and the header
// only forward-declares that class.
template <class Button, class Option> SvgButtonBase<Button, Option>::~SvgButtonBase() = default;

template <class Button, class Option> QString SvgButtonBase<Button, Option>::getSvgFile() const
{
    return m_icons->svgFile;
}

template <class Button, class Option>
void SvgButtonBase<Button, Option>::setSvgFile(const QString &file)
{
    if (!m_icons->load(file)) {
        // Only when there is something to clear: setting an icon repaints, and
        // a missing file is retried at every paint.
        if (!this->icon().isNull())
            this->setIcon(QIcon());
        return;
    }
    // The icon is set at once, so icon() is already right before the first paint.
    Option option;
    this->initStyleOption(&option);
    flushIcon(&option);
}

template <class Button, class Option> QString SvgButtonBase<Button, Option>::getReplaceStr() const
{
    return m_icons->replaceStr;
}

template <class Button, class Option>
void SvgButtonBase<Button, Option>::setReplaceStr(const QString &text)
{
    m_icons->replaceStr = text;
    // refresh compares colours and size, so it would not notice a changed replacement text without
    // this.
    m_icons->invalidate();
    this->update();
}

template <class Button, class Option> QColor SvgButtonBase<Button, Option>::getHoverColor() const
{
    return m_icons->hoverColor;
}

template <class Button, class Option>
void SvgButtonBase<Button, Option>::setHoverColor(const QColor &color)
{
    m_icons->hoverColor = color;
    this->update();
}

template <class Button, class Option> QColor SvgButtonBase<Button, Option>::getPressedColor() const
{
    return m_icons->pressedColor;
}

template <class Button, class Option>
void SvgButtonBase<Button, Option>::setPressedColor(const QColor &color)
{
    m_icons->pressedColor = color;
    this->update();
}

template <class Button, class Option> QColor SvgButtonBase<Button, Option>::getCheckedColor() const
{
    return m_icons->checkedColor;
}

template <class Button, class Option>
void SvgButtonBase<Button, Option>::setCheckedColor(const QColor &color)
{
    m_icons->checkedColor = color;
    this->update();
}

template <class Button, class Option> bool SvgButtonBase<Button, Option>::isShowRedPoint() const
{
    return m_showRedPoint;
}

// Writing the property passes only show, which resets the count to 0.
template <class Button, class Option>
void SvgButtonBase<Button, Option>::setShowRedPoint(bool show, int count)
{
    m_showRedPoint = show;
    m_redPointCount = count;
    this->update();
}

template <class Button, class Option>
void SvgButtonBase<Button, Option>::flushIcon(const Option *option)
{
    if (!option || m_icons->svgFile.isEmpty())
        return;
    if (m_icons->svgText.isNull()) {
        // Retried at every paint while the file stays unreadable.
        setSvgFile(m_icons->svgFile);
        // On success setSvgFile has already called back here with the text loaded; on failure it
        // returns without calling, so the recursion ends after one step.
        return;
    }
    // The Active group is read even in an inactive window, so losing focus does not recolour the
    // icon.
    m_icons->refresh(option->palette.color(QPalette::Active, QPalette::ButtonText),
                     option->palette.color(QPalette::Disabled, QPalette::ButtonText),
                     this->iconSize());
    const QIcon chosen =
        m_icons->choose(option->state & QStyle::State_Sunken,
                        option->state & QStyle::State_MouseOver, option->state & QStyle::State_On);
    // Setting an unchanged icon would schedule yet another paint.
    if (chosen.cacheKey() != this->icon().cacheKey())
        this->setIcon(chosen);
}

template <class Button, class Option> Option SvgButtonBase<Button, Option>::paintOption()
{
    Option option;
    this->initStyleOption(&option);
    flushIcon(&option);
    // initStyleOption ran before flushIcon, so the option may still hold the previous icon.
    option.icon = this->icon();
    return option;
}

// The two buttons of the library; nothing else instantiates the template.
template class SvgButtonBase<QPushButton, QStyleOptionButton>;
template class SvgButtonBase<QToolButton, QStyleOptionToolButton>;
