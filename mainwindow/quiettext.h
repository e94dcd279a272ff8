#pragma once

#include "core/skinmanager.h"

#include <QColor>
#include <QPainter>

// Texts the shelf's painters set back behind a card's main text: a book's last
// chapter and word count, the titles of today's figures. On a light ground they are
// the main text colour at half strength. On a dark ground half strength falls under
// what can be read, so they take the skin's own quieter text colour at full strength.
// GUI thread only.
namespace QuietText {

// Sets the painter's pen and opacity for quiet text; `text` is the main text colour.
// The caller sets the opacity back to 1 for what follows.
inline void apply(QPainter *painter, const QColor &text)
{
    if (SkinManager::isDark()) {
        const QColor quiet = SkinManager::getColor(QStringLiteral("text5"));
        painter->setPen(quiet.isValid() ? quiet : text);
        painter->setOpacity(1);
        return;
    }
    painter->setPen(text);
    painter->setOpacity(0.5);
}

} // namespace QuietText
