#pragma once

#include <QObject>

// Turns Return (without modifiers) and the keypad's Enter into a send request
// of a chat box; Shift+Return and Ctrl+Return still reach the text edit and
// break the line.
class TextEditEnterEventFilter : public QObject
{
    Q_OBJECT
public:
    explicit TextEditEnterEventFilter(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void enterEvent();
};
