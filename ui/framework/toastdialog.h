#pragma once

#include "ui/framework/toastpos.h"
#include "ui/framework/toasttype.h"

#include <QDialog>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

class QLabel;
class SvgLabel;
class SvgToolButton;

// A transient notice drawn inside the widget it is shown on: icon, text and
// a close button on hover; a text too long for it scrolls, and Esc closes a
// toast clicked on. The toasts of one parent form a stack per flags
// value; they fade in and out, glide to their places and close themselves
// after their duration (0 keeps them until closed).
class ToastDialog : public QDialog
{
    Q_OBJECT
public:
    using LinkCallback = std::function<void(ToastDialog *toast, const QString &link)>;

    // The text may be markup ("<h4>签到</h4>…", links that reach the link
    // callback): it is shown in Qt's automatic format, so a text that starts
    // its first line with a tag renders as rich text and any other as plain
    // text. Names, file names and texts of other users or the service put
    // into markup are escaped first (QString::toHtmlEscaped); a message that
    // is not markup but carries such a text is shown with setTextFormat(
    // Qt::PlainText) instead, since an escaped "&amp;" in plain text would
    // show as it is.
    static ToastDialog *showToast(QWidget *parent, const QString &text, int type, int flags,
                                  int duration, const LinkCallback &linkCallback = {});

    ToastDialog(QWidget *parent, const QString &text, int type, int flags, int duration,
                const LinkCallback &linkCallback = {});
    ~ToastDialog() override;

    // Fades the toast out and deletes it; repeated calls are ignored.
    void closeToast();
    bool isClosing() const;

    QString text() const;
    Qt::TextFormat textFormat() const;
    // Plain text shows the text exactly as given; the toast refits its size.
    void setTextFormat(Qt::TextFormat format);
    int flags() const { return m_flags; }
    QPoint targetPos() const { return m_targetPos; }

    // With a live toast: forget it. With a null toast: close every toast of
    // the parent and forget the parent.
    static void removeToast(QWidget *parent, const QPointer<ToastDialog> &toast);
    // Lays out one parent's stacks, or every parent's when parent is null.
    static void updateToastsPos(bool immediately, QWidget *parent);
    // Schedules a repaint of every toast of the parent.
    static void updateToasts(QWidget *parent);
    // The live toasts of a parent in stacking order.
    static QList<ToastDialog *> toastsOf(QWidget *parent);

protected:
    void timerEvent(QTimerEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static void addToast(QWidget *parent, ToastDialog *toast);
    static void moveToTarget(ToastDialog *toast, bool immediately);
    static int targetX(const ToastDialog *toast);
    void adjustWidth();
    void onFinished();

    struct Ui;
    Ui *ui;
    QVariantAnimation m_fadeAnimation;
    int m_duration = 0;
    int m_autoCloseTimerId = 0;
    int m_moveTimerId = 0;
    QPoint m_targetPos;
    int m_flags = 0;
    QSize m_sizeLimit;
};
