#pragma once

#include "ui/framework/customeventfilter.h"

#include <QMainWindow>
#include <QSharedPointer>

#include <functional>
#include <memory>

class CustomTabBar;
class MainPage;
class OneBook;
class SvgToolButton;
class TabBarModel;
class TitleBar;

// The one window of a signed-in user: the home tab with the home page and one
// tab per open book, each holding that book's page. While the writing lock
// runs it keeps itself in front and refuses to close or log out.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Builds the page of a book tab (parent: the window). The page answers
    // InitWidget::requireClose (itself or pages inside it) before its tab closes.
    using BookPageFactory =
        std::function<QWidget *(const QSharedPointer<OneBook> &book, QWidget *parent)>;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The start-up sets the page book tabs show; without one a placeholder shows.
    static void setBookPageFactory(BookPageFactory factory);

    // May the application close now: refused while the writing lock runs (with
    // its toast); true at once while exiting; otherwise every page is asked.
    bool requireClose();
    TitleBar *getTitleBar() const;
    MainPage *getMainPage() const { return m_mainPage; }
    CustomTabBar *getTabBar() const { return m_tabBar; }
    TabBarModel *getTabBarModel() const { return m_tabBarModel; }
    SvgToolButton *getNoticeButton() const { return m_noticeButton; }
    // Source of the key-down signal that typing sounds follow.
    CustomEventFilter *getEventFilter() { return &m_eventFilter; }
    // Whether the keep-in-front timer runs (the writing lock is on).
    bool isKeptInFront() const { return m_lockTimerId != -1; }

public slots:
    void onEventBus(int event, void *msg);

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void init();
    void afterLogin();
    void loadStyle();
    void onTabChanged(int index);
    bool onTabCloseRequested(int index);
    void openBook(const QSharedPointer<OneBook> &book);
    void closeBook(const QSharedPointer<OneBook> &book);
    void setLockKeepInFront(bool on);
    void showBanNotice();

    struct Ui;
    std::unique_ptr<Ui> ui;
    CustomTabBar *m_tabBar = nullptr;
    TabBarModel *m_tabBarModel = nullptr;
    MainPage *m_mainPage = nullptr;
    SvgToolButton *m_noticeButton = nullptr;
    CustomEventFilter m_eventFilter;
    int m_lockTimerId = -1;
};
