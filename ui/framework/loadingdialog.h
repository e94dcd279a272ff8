#pragma once

#include "ui/framework/pndialog.h"

#include <QColor>
#include <QPixmap>

// A busy indicator (spinning icon and text) centred on its host over a
// transparent mask that takes the host's mouse input; the keyboard stays where
// it was, so typing goes on while the work runs. It never blocks: the caller
// goes on and closes it when the awaited work ends. Used once: closing it
// deletes it and its mask at the next turn of the event loop, so a caller
// that keeps it beyond that holds it in a QPointer.
class LoadingDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit LoadingDialog(QWidget *parent);
    ~LoadingDialog() override;

    static LoadingDialog *showLoading(QWidget *parent, const QString &text);

    // Takes effect at the next repaint.
    void setText(const QString &text);
    QString text() const { return m_text; }
    double angle() const { return m_angle; }
    bool isSpinning() const { return m_timerId != -1; }

    // The next angle of the spin from the current one.
    static double nextAngle(double angle);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPixmap m_pixmap;
    QColor m_pixmapColor;
    int m_timerId = -1;
    double m_angle = 0;
    QString m_text;
};
