#pragma once

#include "widgets/initwidget.h"

#include <memory>

// The card "我的道具" of the competition page: the user's coins and tokens
// as the stored user record holds them, refreshed whenever that record
// changes (event 20). It asks the service nothing itself.
class CoinCountWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit CoinCountWidget(QWidget *parent = nullptr);
    ~CoinCountWidget() override;

public slots:
    // Shows the counts of the stored user record.
    void setMsg();
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    void showHelp();

    struct Ui;
    std::unique_ptr<Ui> ui;
};
