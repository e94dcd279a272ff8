#pragma once

#include "ui/framework/customeventfilter.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class MaskWidget;
class ThreadWait;
class TitleBar;

// Base of every dialog of the program. With the window type Qt::SubWindow and
// a parent, the dialog lives inside its host on a MaskWidget and open()/exec()
// block the caller in a private loop; otherwise it is an ordinary modal
// top-level dialog without a system caption. init() runs once, on the first
// show, after the first placement.
class PnDialog : public QDialog
{
    Q_OBJECT
public:
    PnDialog(QWidget *parent, Qt::WindowFlags flags, bool closeOnMaskPress, bool maskBackground);
    ~PnDialog() override;

    void setTitleBar(TitleBar *bar, QWidget *titleWidget);
    void setCloseOnMaskPress(bool on);
    void setMaskBackgroundVisible(bool visible);
    // Where the first show places the dialog on its mask; (0, 0) centres it.
    void setShowPos(const QPoint &pos);
    void moveInsideParent(const QPoint &pos);
    // Shows the mask and the dialog without blocking.
    void showWithMask();

    MaskWidget *getMask() const { return m_mask; }
    TitleBar *getTitleBar() const { return m_titleBar; }

    void open() override;
    int exec() override;
    void done(int result) override;

    // Called by the mask while it is being destroyed with its host.
    void hostDestroyed();

protected:
    virtual void init() {}
    // On (the default), showing the dialog on its mask moves the keyboard focus into it,
    // so keys meant for it never reach the page behind; off for a dialog that takes no
    // keys, whose host's keys go on where they went.
    void setTakesKeyboard(bool on) { m_takesKeyboard = on; }

    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

    CustomEventFilter m_eventFilter;

private:
    // Blocks in the private loop; false when the dialog was destroyed meanwhile.
    bool waitInLoop();
    void finish();
    void takeFocus();
    void giveFocusBack();

    bool m_isInit = false;
    TitleBar *m_titleBar = nullptr;
    MaskWidget *m_mask = nullptr;
    // Shared so that a caller blocked in it survives the dialog's destruction.
    std::shared_ptr<ThreadWait> m_loop;
    QPoint m_showPos;
    QMetaObject::Connection m_maskPressConnection;
    bool m_blocking = false;
    bool m_takesKeyboard = true;
    QPointer<QWidget> m_focusBefore;
};
