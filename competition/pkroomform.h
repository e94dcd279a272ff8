#pragma once

class QHBoxLayout;
class QLabel;
class QString;
class QWidget;
class SvgLabel;
class SvgToolButton;

// The small builders the room panels' forms share: the room card of the main
// window (PkConnectionWidget) and the floating room window
// (PkRoomMessageWidget). Every widget gets its object name, which the skins'
// style sheets and the tests look for.
namespace PkRoomForm {

// A label that shows its text as plain text: room titles and names come from
// other users.
QLabel *label(QWidget *parent, const char *name, const QString &text);
QLabel *label(QWidget *parent, const char *name);
SvgToolButton *svgButton(QWidget *parent, const char *name, const char *svg);

// The room's marks at the end of a row: computers allowed, phones allowed,
// locked with a password ("computerLabel", "phoneLabel", "lockLabel").
struct Marks
{
    SvgLabel *computer = nullptr;
    SvgLabel *phone = nullptr;
    SvgLabel *lock = nullptr;
};
Marks addMarks(QWidget *parent, QHBoxLayout *row);

} // namespace PkRoomForm
