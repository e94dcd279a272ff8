#pragma once

#include "net/user.h"
#include "widgets/initwidget.h"

#include <memory>

template <typename T> class EntityModel;
class RankItem;

// One ranking (RankType: today's words, total words or level): a title with
// a refresh button, the ranked users as the service lists them and, below,
// the current user's own place. Loads on its first show and on refresh.
class RankWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit RankWidget(QWidget *parent = nullptr);
    ~RankWidget() override;

    // Set before the first show.
    void setRankType(int rankType);
    int getRankType() const { return m_rankType; }
    EntityModel<User> *getRankModel() const { return m_rankModel; }
    RankItem *getCurrentUserItem() const;

    // Asks for the list and the own place side by side; only the list
    // request holds the spinner and the refresh button.
    void loadData();

    static QString titleOf(int rankType);

protected:
    void init() override;

private:
    void openProfile(const QModelIndex &index, QRect buttonRect);

    struct Ui;
    std::unique_ptr<Ui> ui;
    int m_rankType = 0;
    EntityModel<User> *m_rankModel;
};
