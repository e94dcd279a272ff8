#pragma once

#include <QWidget>

// The strip of seven day tiles of the sign-in dialog: the days of the
// current run with the experience each day of a run earns. Signed days are
// solid tiles in the text colour, the others faint.
class SignDayView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Days = 7;

    explicit SignDayView(QWidget *parent = nullptr);

    void setSignInDayCount(int count);
    int getSignInDayCount() const { return m_signInDayCount; }

    // The experience of day n (1-based) of a run: 5, 10, 15, 20, 30, 40, then 50.
    static int getDayReward(int n);
    // The day index (0-based) shown in column i for a run of count days: a
    // run of up to six days shows days 1-7, a longer one its last six days
    // and the next.
    static int dayIndex(int column, int count);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_signInDayCount = 0;
};
