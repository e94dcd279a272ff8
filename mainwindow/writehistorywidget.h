#pragma once

#include "widgets/initwidget.h"

#include <memory>

// The "今日创作" card: today's word total and writing time of the signed-in user,
// read from the writing records on every show and painted.
class WriteHistoryWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit WriteHistoryWidget(QWidget *parent = nullptr);
    ~WriteHistoryWidget() override;

    qint64 getTodayCount() const { return m_todayCount; }
    qint64 getTodayUseTime() const { return m_todayUseTime; }
    // Whether the last read failed: the card then shows no figures rather than zeros.
    bool readFailed() const { return m_readFailed; }
    // Whole minutes shown for a writing time in ms, rounded up.
    static qint64 minutesCeil(qint64 ms);

protected:
    void init() override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_todayCount = 0;
    qint64 m_todayUseTime = 0;
    bool m_readFailed = false;
};
