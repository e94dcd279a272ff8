#pragma once

#include "widgets/initwidget.h"

#include <memory>

// The card of the signed-in author at the top of the home page: avatar, name,
// membership badge, level and experience, signature, today's and total words,
// follows and fans. It reads the stored user record and fetches it again from
// the service every time it is shown.
class UserMsgWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit UserMsgWidget(QWidget *parent = nullptr);
    ~UserMsgWidget() override;

    // Fills the card from the stored user record; no request.
    void refresh();
    // Logs in again with the stored token; then refreshes and posts event 20.
    void reloadUser();

protected:
    void showEvent(QShowEvent *event) override;
    void init() override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
