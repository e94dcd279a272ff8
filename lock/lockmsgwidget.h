#pragma once

#include "widgets/initwidget.h"

#include <memory>

// The status card "您当前处于码字锁定中" with what is left of the running
// writing lock. The count is read again each time the card is shown.
class LockMsgWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit LockMsgWidget(QWidget *parent = nullptr);
    ~LockMsgWidget() override;

    // "%1 %2": the remaining words, or minutes rounded up, and the unit.
    static QString countText(int lockType, qint64 lockCount);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
