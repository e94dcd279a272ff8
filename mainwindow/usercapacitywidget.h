#pragma once

#include "widgets/initwidget.h"

#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
class QProgressBar;
QT_END_NAMESPACE

// The card at the bottom of the home page's left column: how much of the
// author's cloud storage the uploaded books take, as a bar and "used/total".
// It reads the stored user record, so it follows every change of that record
// (bus event 20) and sends no request of its own.
class UserCapacityWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit UserCapacityWidget(QWidget *parent = nullptr);
    ~UserCapacityWidget() override;

    // Fills the bar and the label from the stored user record.
    void updateCapacity();

    QProgressBar *progressBar() const;
    QLabel *capacityLabel() const;

public slots:
    void onEventBus(int event, void *data);

protected:
    void init() override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
