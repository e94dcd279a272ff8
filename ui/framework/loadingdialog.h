#pragma once

#include "ui/framework/pndialog.h"

#include <QColor>
#include <QPixmap>

#include <memory>
#include <vector>

// A busy indicator (spinning icon and text) centred on its host over a
// transparent mask that takes the host's mouse input. It never blocks: the
// caller goes on and closes it when the awaited work ends. Used once: closing
// it deletes it and its mask at the next turn of the event loop, so a caller
// that keeps it beyond that holds it in a QPointer.
class LoadingDialog : public PnDialog
{
    Q_OBJECT
public:
    // What becomes of the keys typed while the indicator shows.
    enum class Keys
    {
        // It takes the keyboard and drops the keys: a second press of what it covers
        // (Enter in a form, say) never reaches that form.
        Take,
        // The keyboard stays where it was: the author types on while the work runs.
        PassOn,
        // It takes them and, once closed, gives them in order to where the keyboard
        // went back, for work that replaces what the author is typing into.
        Hold,
    };

    explicit LoadingDialog(QWidget *parent, Keys keys = Keys::Take);
    ~LoadingDialog() override;

    static LoadingDialog *showLoading(QWidget *parent, const QString &text, Keys keys = Keys::Take);

    // Takes effect at the next repaint.
    void setText(const QString &text);
    // Whether keys typed while it showed wait to be given on its close (Keys::Hold).
    bool holdsKeys() const;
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
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void giveHeldKeys();

    Keys m_keys;
    std::vector<std::unique_ptr<QEvent>> m_held;
    QPixmap m_pixmap;
    QColor m_pixmapColor;
    int m_timerId = -1;
    double m_angle = 0;
    QString m_text;
};
