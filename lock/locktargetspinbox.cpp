/*
 * Corrects out-of-range input and leaves a one-time mark for the dialog to collect.
 */
#include "lock/locktargetspinbox.h"

bool LockTargetSpinBox::takeAdjusted()
{
    const bool adjusted = m_adjusted;
    m_adjusted = false;
    return adjusted;
}

void LockTargetSpinBox::fixup(QString &input) const
{
    // Only text the box cannot take as it is comes here.
    m_adjusted = true;
    QString number = input;
    if (number.startsWith(prefix()))
        number.remove(0, prefix().size());
    if (number.endsWith(suffix()))
        number.chop(suffix().size());
    bool ok = false;
    const qlonglong typed = locale().toLongLong(number.trimmed(), &ok);
    if (!ok) {
        QSpinBox::fixup(input);
        return;
    }
    // With the range 500 to 20000, "300 字" becomes "500 字". Parsing as qlonglong lets numbers
    // beyond int reach the upper bound too.
    const qlonglong held = qBound(qlonglong(minimum()), typed, qlonglong(maximum()));
    input = prefix() + textFromValue(int(held)) + suffix();
}
