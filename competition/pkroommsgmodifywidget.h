#pragma once

#include "net/pkroom.h"
#include "widgets/initwidget.h"

#include <memory>

QT_BEGIN_NAMESPACE
class QButtonGroup;
class QLineEdit;
class QSpinBox;
QT_END_NAMESPACE

// The form that edits a room's settings: type, target, devices, size,
// message, chat and privacy with its password. Every change of a control is
// written into the held room at once, so getRoom() returns the room as shown.
// It checks nothing; its users check the message and the password.
class PkRoomMsgModifyWidget : public InitWidget
{
    Q_OBJECT
public:
    static const QStringList &slogans();

    explicit PkRoomMsgModifyWidget(QWidget *parent = nullptr);
    ~PkRoomMsgModifyWidget() override;

    PkRoom getRoom() const;
    void setRoom(const PkRoom &room);
    void updateTargetRange();

protected:
    void init() override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    PkRoom m_room;
};
