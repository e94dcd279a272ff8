#pragma once

#include "ui/framework/pndialog.h"

#include <QPointer>

#include <memory>

class SignDayView;
class TaskListDelegate;
class TaskListModel;

// The daily sign-in panel opened from the user card: the length of the
// current run, the strip of day rewards, the sign button and the day's
// tasks. Its result tells the card whether the day is signed (1) or not (0).
class SignDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit SignDialog(QWidget *opener);
    ~SignDialog() override;

    // Shows a run of dayCount days; the result becomes 1 when today is signed.
    void setSignState(int dayCount, bool signedToday);
    SignDayView *signDayView() const;

protected:
    void init() override;
    bool event(QEvent *event) override;

private:
    void signIn();
    void showHelp();

    struct Ui;
    std::unique_ptr<Ui> ui;
    QPointer<QWidget> opener;
    TaskListModel *taskModel = nullptr;
    TaskListDelegate *taskDelegate = nullptr;
};
