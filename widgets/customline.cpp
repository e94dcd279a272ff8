/*
 * Gives the frame a plain shadow, so it shows no relief.
 */
#include "widgets/customline.h"

CustomLine::CustomLine(QWidget *parent)
    : QFrame(parent)
{
    setFrameShadow(QFrame::Plain);
}
