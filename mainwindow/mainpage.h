#pragma once

#include <QFrame>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QButtonGroup;
QT_END_NAMESPACE
class SvgPushButton;
class UserCapacityWidget;
class UserMsgWidget;

// The page of the main window's home tab: the user card, four navigation
// buttons and the cloud-capacity card on the left; on the right the page of
// the checked button ("我的创作", "我的消息", "排行总榜", "开房拼字").
class MainPage : public QFrame
{
    Q_OBJECT
public:
    enum Page : int
    {
        MyWrite = 0,
        MyMessage = 1,
        UserRank = 2,
        PkRoom = 3,
        PageCount = 4
    };
    // Builds one of the pages (parent: the home page). The start-up hands in
    // the pages of the subsystems that have them; the others are placeholders.
    using PageFactory = std::function<QWidget *(QWidget *parent)>;

    explicit MainPage(QWidget *parent = nullptr);
    ~MainPage() override;

    // Sets the factory of a page (Page); null restores the placeholder.
    static void setPageFactory(int page, PageFactory factory);

    QWidget *page(int index) const;
    UserMsgWidget *userMsgWidget() const;
    UserCapacityWidget *userCapacityWidget() const;
    SvgPushButton *navigationButton(int index) const;
    // The index of the visible page.
    int navigationIndex() const;

public slots:
    void onEventBus(int event, void *msg);
    // Shows page index (0-3) by clicking its button; other values do nothing.
    void setNavigationIndex(int index);

private:
    void onNavigationToggled(QAbstractButton *button, bool checked);

    struct Ui;
    std::unique_ptr<Ui> ui;
    QWidget *m_pages[PageCount] = {};
};
