/*
 * Emits enterEvent for a Return or keypad Enter press on the object it is installed on, and passes
 * other events through.
 */
#include "social/texteditentereventfilter.h"

#include <QKeyEvent>

TextEditEnterEventFilter::TextEditEnterEventFilter(QObject *parent)
    : QObject(parent)
{}

bool TextEditEnterEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plainReturn = key->key() == Qt::Key_Return && key->modifiers() == Qt::NoModifier;
        // The keypad's Enter always carries the keypad modifier: any modifiers go.
        if (plainReturn || key->key() == Qt::Key_Enter) {
            emit enterEvent();
            // True ends the event here, so no line break is typed as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
