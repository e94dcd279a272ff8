#pragma once

#include "widgets/initwidget.h"

#include <memory>

class RankWidget;

// The rankings page of the home page: today's words, total words and level
// side by side, each a RankWidget.
class UserRankWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit UserRankWidget(QWidget *parent = nullptr);
    ~UserRankWidget() override;

    // RankType order: today's words, total words, level.
    RankWidget *rankWidget(int rankType) const;

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
