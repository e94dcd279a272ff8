#pragma once

#include "widgets/initwidget.h"

#include <QPointer>

#include <memory>

QT_BEGIN_NAMESPACE
class QMenu;
class QModelIndex;
QT_END_NAMESPACE
class FollowsAndFansListDelegate;
class FollowsAndFansListModel;
class LoadingDialog;

// Which list a follows-and-fans page shows.
enum class FollowListKind : int
{
    Follows = 0, // the users the current user follows
    Fans = 1,    // the users who follow the current user
};

// One page of the message centre's left side: the current user's follows
// (kind 0) or fans (kind 1), loaded 50 rows at a time as the list is scrolled
// to its end, with the total count, follow and unfollow, chat and profile.
// The two pages keep each other in step through the bus (16 and 17), as does
// the profile dialog.
class FollowAndFansWidget : public InitWidget
{
    Q_OBJECT
public:
    FollowAndFansWidget(int kind, QWidget *parent = nullptr);
    ~FollowAndFansWidget() override;

    int getKind() const { return m_kind; }
    FollowsAndFansListModel *getModel() const { return m_model; }
    FollowsAndFansListDelegate *getDelegate() const { return m_delegate; }
    bool isLoading() const { return m_loading; }

    void loadNextPage();
    void loadCount();
    // Follows or unfollows the user of the row. The reply finds the row again
    // by the user's id: rows may have come or gone meanwhile.
    void toggleFollow(const QModelIndex &index);
    void chatWith(const QModelIndex &index);
    void showContextMenu(const QPoint &point);
    void refresh();

public slots:
    void onEventBus(int event, void *data);

protected:
    void init() override;

private:
    // Whether following the row's user again would unfollow them.
    bool wouldUnfollow(int row) const;
    void toast(const QString &text, int type);

    struct Ui;
    std::unique_ptr<Ui> ui;
    FollowsAndFansListModel *m_model = nullptr;
    FollowsAndFansListDelegate *m_delegate = nullptr;
    int m_kind;
    bool m_loading = false;
    QMenu *m_menu = nullptr;
};
