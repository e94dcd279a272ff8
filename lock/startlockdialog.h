#pragma once

#include "ui/framework/pndialog.h"

#include <memory>

// The dialog in which the author picks the kind of writing lock (words or
// minutes) and its target, and starts it with OK. It lives for one use.
class StartLockDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit StartLockDialog(QWidget *parent);
    ~StartLockDialog() override;

    // The help text shown above the choices.
    static QString tipText();

protected:
    void init() override;

private:
    void applyRange(int index);
    // OK: starts the lock, unless the target was just held to its range;
    // then the author sees the value first and the next OK starts it.
    void startLock();

    struct Ui;
    std::unique_ptr<Ui> ui;
    bool m_holdStart = false;
};
