#pragma once

#include "ui/framework/customeventfilter.h"

#include <QMainWindow>

class QStackedWidget;
class TitleBar;

// The program's main window: a frameless QMainWindow with the title bar and
// a page stack. Its pages (home page, book shelf, edit pages) come with
// their subsystems; for now it holds an empty home page.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // True while the program exits; otherwise asks every page.
    Q_INVOKABLE bool requireClose();
    TitleBar *getTitleBar() const { return m_titleBar; }
    // Source of the key-down signal that typing sounds follow.
    CustomEventFilter *getEventFilter() { return &m_eventFilter; }

public slots:
    void onEventBus(int event, void *msg);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    CustomEventFilter m_eventFilter;
    TitleBar *m_titleBar = nullptr;
    QStackedWidget *m_pages = nullptr;
};
