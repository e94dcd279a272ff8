#pragma once

#include "ui/framework/pndialog.h"

#include <memory>

class PkRoom;
class PkRoomMsgModifyWidget;
struct PkRoomState;

// Creates a competition room from the settings form over a mask on the room
// list page's window. On success it closes and announces the new room on the
// bus, where the room panel takes over as after joining.
class CreatePkRoomDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit CreatePkRoomDialog(QWidget *parent);
    ~CreatePkRoomDialog() override;

    PkRoomMsgModifyWidget *form() const;
    void createRoom();

protected:
    void init() override;

private:
    void onCreateResult(const PkRoom &room, bool ok, const QString &message);
    void toast(const QString &text);

    struct Ui;
    std::unique_ptr<Ui> ui;
    // The desktop that opened the dialog: the room is announced for it.
    PkRoomState *m_state;
    // The creation request is out: another press waits for its answer.
    bool m_creating = false;
};
