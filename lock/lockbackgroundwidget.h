#pragma once

#include <QWidget>

// The dark translucent cover a running writing lock lays over one screen.
// It never takes the focus; input on it lowers it and calls the main window
// back to the front. It refuses to close or hide until the lock lets it go.
class LockBackgroundWidget : public QWidget
{
    Q_OBJECT
public:
    LockBackgroundWidget();

    bool isClosable() const { return m_closable; }
    void setClosable(bool closable) { m_closable = closable; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_closable = false;
};
