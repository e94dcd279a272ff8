#pragma once

#include "net/user.h"
#include "ui/framework/pndialog.h"

#include <QJsonObject>
#include <QList>
#include <QPoint>

#include <memory>

struct ChartPoint;
class UserLiveDelegate;
class UserLiveModel;

// One user's profile over a mask inside the opener's window: avatar, name and
// badge, level, signature, word and follow counters, the "资料" page (ids,
// today's time and speed, today's cumulative curve) and the "动态" page (the
// activity feed). The current user follows or unfollows the shown user and
// starts a chat from it.
//
// Openers build it on their stack with the user id, a point of what was
// clicked in the parent window's coordinates ((0,0): default placement) and
// that window as parent, call open() or exec() (both block until it closes)
// and destroy it afterwards. Replies that arrive later are dropped.
class UserDetailDialog : public PnDialog
{
    Q_OBJECT
public:
    UserDetailDialog(qint64 userId, QPoint anchorPos, QWidget *parent);
    ~UserDetailDialog() override;

    // Builds the dialog for the user at the anchor (in window's coordinates)
    // over window, blocks until it closes and destroys it.
    static void openFor(qint64 userId, QPoint anchorPos, QWidget *window);

    qint64 getUserId() const { return m_userId; }
    bool isFollowed() const { return m_isFollowed; }

    // Today's cumulative writing curve from the record object of
    // "user/action/getUserTodayRecord" (instant in ms as text -> words): one
    // point per key in ascending key order holding the running total, then
    // the point "24" repeating the day's total.
    static QList<ChartPoint> todayCurve(const QJsonObject &record);
    // "N 小时 M 分" / "M 分 S 秒" of the user's "useTime" today; "无" on another day.
    static QString todayTimeText(const User &user);
    // Words per hour today ("%1 字/时"); "无" without time, words or a record of today.
    static QString todaySpeedText(const User &user);

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    void loadStyle();
    void showUserInfo();
    void loadNextLivePage();
    void toggleFollow();
    void startChat();
    void showFollowText();
    void toast(const QString &text, int type);

    struct Ui;
    std::unique_ptr<Ui> ui;
    qint64 m_userId = 0;
    QPoint m_anchorPos;
    User m_user;
    bool m_isFollowed = false;
    UserLiveModel *m_liveModel = nullptr;
    UserLiveDelegate *m_liveDelegate = nullptr;
    bool m_isLiveLoading = false;
};
