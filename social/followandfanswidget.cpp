/*
 * Shows one list of users page by page and lets the user follow, unfollow, chat with or look up
 * the person in a row. init() builds the model, delegate and menu, subscribes to the bus and asks
 * for the first page; later pages follow when the scroll bar reaches its end. toggleFollow()
 * changes the list only after the server agrees and then posts the change, and onEventBus()
 * applies such posts to this list. Replies arrive later, so each callback checks a guarded pointer
 * before touching the widget. List edits are made in the model's own list first and announced
 * through insertRows() or removeRows() afterwards.
 */
#include "social/followandfanswidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "net/friend.h"
#include "social/followsandfanslistdelegate.h"
#include "social/followsandfanslistmodel.h"
#include "social/userdetaildialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/svgtoolbutton.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

// All widgets end up as children of the form and are deleted with it; the struct only keeps
// pointers to them.
struct FollowAndFansWidget::Ui
{
    QVBoxLayout *FollowAndFansLayout = nullptr;
    QHBoxLayout *menuLayout = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *refreshButton = nullptr;
    QListView *listView = nullptr;

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("FollowAndFansWidget"));
        form->resize(316, 453);
        form->setWindowTitle(QStringLiteral("FollowAndFansWidget"));
        FollowAndFansLayout = new QVBoxLayout(form);
        FollowAndFansLayout->setObjectName(QStringLiteral("FollowAndFansLayout"));
        FollowAndFansLayout->setSpacing(0);
        FollowAndFansLayout->setContentsMargins(0, 0, 0, 0);
        menuLayout = new QHBoxLayout();
        menuLayout->setObjectName(QStringLiteral("menuLayout"));
        titleLabel = new QLabel(QStringLiteral("共 0 个"), form);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        menuLayout->addWidget(titleLabel);
        refreshButton = new SvgToolButton(form);
        refreshButton->setObjectName(QStringLiteral("refreshButton"));
        refreshButton->setSvgFile(QStringLiteral(":/res/svg/ic_refresh.svg"));
        refreshButton->setToolTip(QStringLiteral("刷新"));
        menuLayout->addWidget(refreshButton);
        FollowAndFansLayout->addLayout(menuLayout);
        listView = new QListView(form);
        listView->setObjectName(QStringLiteral("listView"));
        listView->setFocusPolicy(Qt::NoFocus);
        listView->setFrameShape(QFrame::NoFrame);
        listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        FollowAndFansLayout->addWidget(listView);
    }
};

FollowAndFansWidget::FollowAndFansWidget(int kind, QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_kind(kind)
{
    ui->setupUi(this);
}

// Ends the subscription made in init(), so that the bus keeps no pointer to a deleted widget.
FollowAndFansWidget::~FollowAndFansWidget()
{
    EventBus::unsubscribe(this);
}

// The text can contain a message from a server reply, so it is shown as plain text and not read as
// markup. The pointer is checked because there may be no toast to format.
void FollowAndFansWidget::toast(const QString &text, int type)
{
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(this, text, type, ToastPos::TopCenter, 4000);
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

void FollowAndFansWidget::init()
{
    m_model = new FollowsAndFansListModel({}, m_kind, ui->listView);
    m_delegate = new FollowsAndFansListDelegate(ui->listView);
    ui->listView->setModel(m_model);
    ui->listView->setItemDelegate(m_delegate);
    ui->listView->setMouseTracking(true);
    ui->listView->setContextMenuPolicy(Qt::CustomContextMenu);

    QScrollBar *bar = ui->listView->verticalScrollBar();
    // Reaching the end of the scroll range asks for the next page. Several such changes in a row
    // are harmless, since loadNextPage() returns while a request is running.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value == bar->maximum())
            loadNextPage();
    });
    connect(ui->listView, &QListView::doubleClicked, this, &FollowAndFansWidget::chatWith);
    connect(ui->listView, &QWidget::customContextMenuRequested, this,
            &FollowAndFansWidget::showContextMenu);
    connect(m_delegate, &FollowsAndFansListDelegate::onButtonClicked, this,
            [this](const QModelIndex &index, int) { toggleFollow(index); });
    connect(ui->refreshButton, &QToolButton::clicked, this, &FollowAndFansWidget::refresh);

    // showContextMenu() tells the actions apart by position: 0 chats, 1 follows or unfollows, 2
    // opens the profile. Adding or moving an entry here means changing the numbers there.
    m_menu = new QMenu(this);
    m_menu->addAction(QStringLiteral("发送消息"));
    m_menu->addAction(m_kind == int(FollowListKind::Fans) ? QStringLiteral("添加关注")
                                                          : QStringLiteral("移除关注"));
    m_menu->addAction(QStringLiteral("查看资料"));

    // Subscribed only after the model exists, because onEventBus() works on its list.
    EventBus::subscribe(this, {BusEvent::userFollowed, BusEvent::userUnfollowed});
    loadNextPage();
}

void FollowAndFansWidget::loadNextPage()
{
    // One request at a time: a second one sent before the reply would use the same offset and add
    // the same rows twice. The reply clears the flag on success and on failure, so a failed page
    // can be asked for again.
    if (m_loading)
        return;
    m_loading = true;
    const QPointer<LoadingDialog> loading(
        DialogUtil::showLoading(this, QStringLiteral("获取列表中...")));
    // The total is asked for again with each page, independently of the page request.
    loadCount();
    const QPointer<FollowAndFansWidget> self(this);
    const bool fans = m_kind == int(FollowListKind::Fans);
    // The offset is the number of rows held, and a page has up to 50: an empty list asks from 0,
    // one with 50 rows asks from 50.
    CloudUtil::getUserFansOrFollows(
        fans, int(m_model->getList().size()), 50,
        [self, loading, fans](const QList<Friend> &rows, bool ok, const QString &message) {
            if (!self)
                return;
            if (ok && !rows.isEmpty()) {
                // The users are cached before their rows enter the model, so the cache already
                // knows them when the new rows are painted.
                for (const Friend &row : rows) {
                    UserDataCache cached;
                    cached.setId(row.getId());
                    cached.setName(row.getName());
                    cached.setUserImgUrl(row.getUserImgUrl());
                    cached.setVipOverDate(row.getVipOverDate());
                    CacheManager::instance()->saveUserCache(cached);
                }
                QList<Friend> &list = self->m_model->getList();
                const int first = int(list.size());
                list.append(rows);
                self->m_model->insertRows(first, int(rows.size()));
            } else if (!ok) {
                // An empty page that succeeded comes to neither branch: nothing is added and no
                // error is shown.
                self->toast(
                    QStringLiteral("获取%1列表失败，%2")
                        .arg(fans ? QStringLiteral("粉丝") : QStringLiteral("关注"), message),
                    ToastType::Error);
            }
            self->m_loading = false;
            if (loading)
                loading->close();
        });
}

// The total comes from the server, because the list holds only the pages read so far. If the
// request fails, the title silently keeps its last number.
void FollowAndFansWidget::loadCount()
{
    const QPointer<FollowAndFansWidget> self(this);
    CloudUtil::getUserFansAndFollowsCount(CloudUtil::getUserId(), [self](const QJsonValue &data,
                                                                         bool ok, const QString &) {
        if (!self || !ok)
            return;
        const QJsonObject counts = data.toObject();
        const qint64 count =
            counts
                .value(self->m_kind == int(FollowListKind::Fans) ? QStringLiteral("fansCount")
                                                                 : QStringLiteral("followsCount"))
                .toInteger();
        self->ui->titleLabel->setText(QStringLiteral("共 %1 个").arg(count));
    });
}

// Everyone in the follows list is followed already, so the row is not even looked at there. In the
// fans list it depends on the row: a mutual fan would be unfollowed, another fan followed, and a
// row out of range gives false.
bool FollowAndFansWidget::wouldUnfollow(int row) const
{
    if (m_kind != int(FollowListKind::Fans))
        return true;
    return row >= 0 && row < m_model->getList().size() && m_model->getList().at(row).isEachOther();
}

void FollowAndFansWidget::toggleFollow(const QModelIndex &index)
{
    if (!index.isValid() || !m_model || index.row() >= m_model->getList().size())
        return;
    // The row is copied, since the list may change before the reply. The direction is fixed here
    // as well, so the reply applies what was actually requested even if the row's state has
    // changed by then.
    const Friend row = m_model->getList().at(index.row());
    const bool unfollow = wouldUnfollow(index.row());
    const QPointer<LoadingDialog> loading(DialogUtil::showLoading(
        this, unfollow ? QStringLiteral("取消关注") : QStringLiteral("添加关注")));
    // Disabled until the reply, so that the user cannot start a second toggle while this one is
    // open; both outcomes enable it again below.
    setEnabled(false);
    const QPointer<FollowAndFansWidget> self(this);
    const QJsonObject user = row.getJson();
    const qint64 userId = row.getId();
    CloudUtil::addOrDeleteUserFriend(
        userId, unfollow, [self, loading, unfollow, user, userId](bool ok, const QString &message) {
            if (!self)
                return;
            if (ok) {
                // Bus events from elsewhere may have moved the row meanwhile.
                const int at = self->m_model->rowOf(userId);
                if (at >= 0) {
                    // A fan stays a fan whatever the current user does, so only the mutual flag
                    // flips and the row is repainted. In the follows list an unfollowed user has
                    // no place any more and the row goes.
                    if (self->m_kind == int(FollowListKind::Fans)) {
                        self->m_model->getList()[at].setIsEachOther(!unfollow);
                        self->ui->listView->viewport()->update();
                    } else {
                        self->m_model->getList().removeAt(at);
                        self->m_model->removeRows(at, 1);
                    }
                }
                self->toast(unfollow ? QStringLiteral("取消关注成功")
                                     : QStringLiteral("添加关注成功"),
                            ToastType::Success);
                // The captured object is const inside this lambda, so a local copy is posted; its
                // address is valid only until this block ends. If the post comes back to this
                // page, it does no harm: the follows row is already gone, and the fans flag is set
                // to the same value again.
                QJsonObject payload = user;
                EventBus::post(unfollow ? BusEvent::userUnfollowed : BusEvent::userFollowed,
                               &payload);
            } else {
                self->toast(message, ToastType::Error);
            }
            // Receivers of the post run their own code and may have closed this widget, so the
            // pointer is checked a second time.
            if (!self)
                return;
            self->setEnabled(true);
            if (loading)
                loading->close();
        });
}

void FollowAndFansWidget::chatWith(const QModelIndex &index)
{
    if (!index.isValid() || !m_model || index.row() >= m_model->getList().size())
        return;
    // The payload points to this local object, so a receiver must copy what it wants to keep.
    QJsonObject user = m_model->getList().at(index.row()).getJson();
    EventBus::post(BusEvent::startChat, &user);
}

void FollowAndFansWidget::showContextMenu(const QPoint &point)
{
    // The menu acts on the view's current row; the point only serves to place the profile dialog.
    const QModelIndex index = ui->listView->currentIndex();
    if (!index.isValid() || !m_menu)
        return;
    const QList<QAction *> actions = m_menu->actions();
    // In the fans list the second entry depends on the row, so its text is set anew before each
    // opening, by the same test that toggleFollow() uses.
    actions.at(1)->setText(wouldUnfollow(index.row()) ? QStringLiteral("移除关注")
                                                      : QStringLiteral("添加关注"));
    // exec() runs its own event loop, in which replies and bus events can shorten the list. That
    // is why each of the three actions checks the row against the list's size again.
    QAction *chosen = m_menu->exec(QCursor::pos());
    if (!chosen)
        return;
    const qsizetype which = actions.indexOf(chosen);
    if (which == 0) {
        chatWith(index);
    } else if (which == 1) {
        toggleFollow(index);
    } else if (which == 2 && index.row() < m_model->getList().size()) {
        QWidget *host = window();
        UserDetailDialog::openFor(m_model->getList().at(index.row()).getId(),
                                  ui->listView->mapTo(host, point), host);
    }
}

void FollowAndFansWidget::refresh()
{
    // The list must be emptied before the request, because loadNextPage() takes its offset from
    // the list's size; the other way round it would ask for the rows after the old ones.
    m_model->setList({});
    ui->listView->reset();
    loadNextPage();
}

// The payload is the user's JSON object and is used only during the call. A known user is updated
// in place: the follows list drops the row on an unfollow and refreshes the total, the fans list
// sets the mutual flag. An unknown user matters only when newly followed, and then goes to the top
// of the follows list; the fans list ignores such a user.
void FollowAndFansWidget::onEventBus(int event, void *data)
{
    if ((event != BusEvent::userFollowed && event != BusEvent::userUnfollowed) || !data || !m_model)
        return;
    const QJsonObject &user = *static_cast<const QJsonObject *>(data);
    const qint64 id = Friend(user).getId();
    const bool followed = event == BusEvent::userFollowed;
    const int row = m_model->rowOf(id);
    QList<Friend> &list = m_model->getList();
    if (row >= 0) {
        if (m_kind == int(FollowListKind::Follows)) {
            if (!followed) {
                list.removeAt(row);
                m_model->removeRows(row, 1);
            }
            loadCount();
        } else {
            list[row].setIsEachOther(followed);
            ui->listView->viewport()->update();
        }
        return;
    }
    if (followed && m_kind == int(FollowListKind::Follows)) {
        list.prepend(Friend(user));
        m_model->insertRows(0, 1);
        loadCount();
    }
}
