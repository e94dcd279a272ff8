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

    struct Ui;
    std::unique_ptr<Ui> ui;
};
