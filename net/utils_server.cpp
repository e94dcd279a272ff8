// Server-backed helpers of Utils: user records and rankings through the user
// cache, and the update check. They need the service client, so they live
// above it (declared in core/utils.h).

#include "core/utils.h"

#include "core/constants.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/appmsg.h"
#include "net/cloudutil.h"
#include "net/netlog.h"
#include "net/user.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/toastdialog.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace {
// Keeps names and avatars shown elsewhere current. Only what the record
// carries is written: a ranking entry without "sex" leaves the stored sex alone.
void cacheUser(const User &user)
{
    const qint64 id = user.getId();
    // Rows are keyed by user id, so a record without a positive one is not cached.
    if (id <= 0)
        return;
    UserDataCache row;
    row.setId(id);
    row.setName(user.getName());
    row.setUserImgUrl(user.getUserImgUrl());
    // The JSON type is tested instead of calling the getter: getSex() returns a plain bool and
    // could not tell a missing field from false.
    if (user.value(QStringLiteral("sex")).isBool())
        row.setSex(user.getSex());
    // The date has to be a JSON number; null or text counts as not carried.
    if (user.value(QStringLiteral("vipOverDate")).isDouble())
        row.setVipOverDate(user.getVipOverDate());
    CacheManager::instance()->saveUserCache(row);
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void showUpdate(QWidget *window, const AppMsg &record)
{
    // The notes and the version come from the service: escaped before they go into markup.
    const QString notes =
        record.getAddText().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    // The first arg() fills %1, then the two-argument call fills %2 and %3 in one pass, so a "%3"
    // inside the received version text is not replaced by the notes. The hrefs "gx" and "qx" are
    // marks for the link handler below, not addresses.
    const QString text = QStringLiteral("<h3>检测到新版本</h3><h4>版本号：%1 -> %2</h4>%3<br/><br/>"
                                        "<a style='color:rgb(100,200,100)' href='gx'>更新</a>")
                             .arg(APP_VERSION_CODE)
                             .arg(record.getValue().toHtmlEscaped(), notes) +
                         QChar(0x08) +
                         QStringLiteral("<a style='color:darkgray' href='qx'>取消</a>");
    // Copied out because the link is clicked long after the reply that record refers to is gone.
    const QString address = record.getAddText2();
    DialogUtil::showToast(window, text, ToastType::Success, ToastPos::BottomRight, 0,
                          [address](ToastDialog *toast, const QString &link) {
                              // Either link closes the toast; only "gx" goes on to open the
                              // download.
                              toast->closeToast();
                              if (link != QLatin1String("gx"))
                                  return;
                              // Strict parsing makes a malformed address invalid instead of
                              // repairing it, and isWebAddress() then rejects it. Blanks around
                              // the address are tolerated.
                              const QUrl url(address.trimmed(), QUrl::StrictMode);
                              if (!isWebAddress(url)) {
                                  qCWarning(lcNet).noquote()
                                      << "Utils::checkUpdate: download address is not a web "
                                         "address, not opened";
                                  return;
                              }
                              QDesktopServices::openUrl(url);
                          });
}
} // namespace

void Utils::getUserInfo(qint64 userId, const UserCallback &callback)
{
    // The cache is written before the callback runs, so a callback that reads the cache finds the
    // new name and avatar address. A failed reply leaves the cache alone but is still passed on.
    CloudUtil::getUserInfo(userId, [callback](const User &user, bool ok, const QString &message) {
        if (ok)
            cacheUser(user);
        if (callback)
            callback(user, ok, message);
    });
}

void Utils::getRankList(RankType type, const UserListCallback &callback)
{
    // One wrapper serves all three rankings: it caches every listed user first and then hands the
    // unchanged list to the caller.
    const ListCallback<User> handle = [callback](const QList<User> &users, bool ok,
                                                 const QString &message) {
        if (ok) {
            for (const User &user : users)
                cacheUser(user);
        }
        if (callback)
            callback(users, ok, message);
    };
    switch (type) {
    case RankType::DayCount:
        CloudUtil::getDayCountRank(handle);
        break;
    case RankType::AllCount:
        CloudUtil::getAllCountRank(handle);
        break;
    case RankType::Experience:
        CloudUtil::getExprRank(handle);
        break;
    default:
        break;
    }
}

// Unlike getRankList(), this passes the callback straight to the client and writes nothing to the
// user cache.
void Utils::getUserRank(RankType type, const RankCallback &callback)
{
    switch (type) {
    case RankType::DayCount:
        CloudUtil::getUserDayCountRank(callback);
        break;
    case RankType::AllCount:
        CloudUtil::getUserAllCountRank(callback);
        break;
    case RankType::Experience:
        CloudUtil::getUserExprRank(callback);
        break;
    default:
        break;
    }
}

// With showLatest the outcome is always reported while the widget lives, including a failure or
// "already the latest". Without it only a newer version shows a toast, which suits a check the
// user did not ask for.
void Utils::checkUpdate(const QPointer<QWidget> &widget, bool showLatest)
{
    CloudUtil::getAppMsg([widget, showLatest](const AppMsg &record, bool ok,
                                              const QString &message) {
        // The widget may be destroyed while the request is under way; the guarded pointer is then
        // null.
        if (!widget)
            return;
        QWidget *window = widget->window();
        if (!ok) {
            if (showLatest) {
                // The message may come from the service: shown as plain text.
                const QPointer<ToastDialog> toast =
                    DialogUtil::showToast(window, QStringLiteral("获取失败新版本失败，") + message,
                                          ToastType::Error, ToastPos::TopCenter, 4000);
                if (toast)
                    toast->setTextFormat(Qt::PlainText);
            }
            return;
        }
        bool number = false;
        // The version must be a whole number. With APP_VERSION_CODE at 12, " 13 " gives 13 and
        // shows the update, while "12" and "1.3" do not: the first is not greater, the second does
        // not parse and clears number.
        const qint64 latest = record.getValue().trimmed().toLongLong(&number);
        if (!number || latest <= APP_VERSION_CODE) {
            if (showLatest)
                DialogUtil::showToast(window, QStringLiteral("已是最新版本"), ToastType::Success,
                                      ToastPos::TopCenter, 4000);
            return;
        }
        showUpdate(window, record);
    });
}
