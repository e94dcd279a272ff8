#pragma once

#include <QSpinBox>

// The target box of the writing-lock dialog. A typed value outside the range
// is held to the nearest bound instead of falling back to the value before,
// and the box remembers that it changed the author's text, so the dialog
// shows the value before it starts a lock with it.
class LockTargetSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

    // Whether the text was changed since the last call; clears the mark.
    bool takeAdjusted();

protected:
    void fixup(QString &input) const override;

private:
    mutable bool m_adjusted = false;
};
