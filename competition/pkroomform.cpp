/*
 * Builds the small named widgets of the room forms. Each builder creates its widget under the
 * given parent, which then owns it, and hands back the pointer. Placing a widget is left to the
 * caller, except in addMarks, which makes its icons through the file-local mark and appends them
 * to the given row at once.
 */
#include "competition/pkroomform.h"

#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

SvgLabel *mark(QWidget *parent, const char *name, const char *svg, int size)
{
    auto *l = new SvgLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setSvgFile(QString::fromLatin1(svg));
    l->setFixedSize(size, size);
    l->setScaledContents(true);
    return l;
}

} // namespace

namespace PkRoomForm {

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    // QLabel's default auto format would render text that looks like HTML; this setting also holds
    // for every later setText on the label.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *label(QWidget *parent, const char *name)
{
    return label(parent, name, QString());
}

SvgToolButton *svgButton(QWidget *parent, const char *name, const char *svg)
{
    auto *button = new SvgToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setSvgFile(QString::fromLatin1(svg));
    return button;
}

Marks addMarks(QWidget *parent, QHBoxLayout *row)
{
    Marks marks;
    marks.computer = mark(parent, "computerLabel", ":/res/svg/ic_computer.svg", 16);
    marks.phone = mark(parent, "phoneLabel", ":/res/svg/ic_phone.svg", 16);
    marks.lock = mark(parent, "lockLabel", ":/res/svg/ic_lock.svg", 14);
    row->addWidget(marks.computer);
    row->addWidget(marks.phone);
    row->addWidget(marks.lock);
    return marks;
}

} // namespace PkRoomForm
