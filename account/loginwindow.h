#pragma once

#include "ui/framework/pnwindow.h"

class QPushButton;

// The first window of every session. Signing in with the service comes
// with the account pages; for now its one button opens the main window.
class LoginWindow : public PnWindow
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

public slots:
    void onEventBus(int event, void *msg);

private:
    void openMainWindow();

    QPushButton *m_loginButton = nullptr;
};
