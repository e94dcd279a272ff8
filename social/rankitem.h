#pragma once

#include "widgets/initwidget.h"

#include <memory>

// One user's place in a ranking: place ("--" when unranked), avatar, name
// with badge and the value. The ranking shows the current user's own place
// in one of these; a click on the avatar opens the user's profile.
class RankItem : public InitWidget
{
    Q_OBJECT
public:
    explicit RankItem(QWidget *parent = nullptr);
    ~RankItem() override;

    // Stores the values; redraws at once when the item was shown before.
    void setData(qint64 userId, int rankNum, qint64 count, const QString &countFormat);
    qint64 getUserId() const { return m_userId; }
    int getRankNum() const { return m_rankNum; }
    // Redraws from the stored values and the user cache.
    void updateView();

protected:
    void init() override;

private:
    void openProfile();

    struct Ui;
    std::unique_ptr<Ui> ui;
    qint64 m_userId = 0;
    int m_rankNum = 0;
    qint64 m_count = 0;
    QString m_countFormat = QStringLiteral("%1");
};
