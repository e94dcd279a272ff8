// The user endpoints of CloudUtil: rankings, writing records, profile,
// experience, sign-in and tasks ("user/action/"), follows and fans ("user/friend/").

#include "net/cloudutil.h"

#include "net/friend.h"
#include "net/netlog.h"
#include "net/signin.h"
#include "net/taskmsg.h"
#include "net/userlive.h"

#include <QJsonDocument>

// Carries the user-related requests: each method picks a path, adds its parameters or body and
// sends them off. Replies reach the caller in one of two ways, either through an adapter that
// turns them into entities, text, a number or an outcome, or directly as JSON where the method
// takes a JsonCallback. Methods with a userId parameter ask about the user the caller names; they
// do not fill in the logged-in id themselves. addDayCount() alone checks the stored login record
// first and may return without sending anything.
void CloudUtil::getDayCountRank(ListCallback<User> callback)
{
    postBody(QStringLiteral("user/action/dayCountRank"), QByteArray(),
             CallbackAdapter::everyElement<User>(std::move(callback)));
}

void CloudUtil::getAllCountRank(ListCallback<User> callback)
{
    postBody(QStringLiteral("user/action/allCountRank"), QByteArray(),
             CallbackAdapter::everyElement<User>(std::move(callback)));
}

void CloudUtil::getExprRank(ListCallback<User> callback)
{
    postBody(QStringLiteral("user/action/exprRank"), QByteArray(),
             CallbackAdapter::everyElement<User>(std::move(callback)));
}

// The callback goes to postBody() without an adapter, as in the two calls below, so the caller
// picks the values out of the JSON itself.
void CloudUtil::getUserDayCountRank(JsonCallback callback)
{
    postBody(QStringLiteral("user/action/userDayCountRank"), QByteArray(), std::move(callback));
}

void CloudUtil::getUserAllCountRank(JsonCallback callback)
{
    postBody(QStringLiteral("user/action/userAllCountRank"), QByteArray(), std::move(callback));
}

void CloudUtil::getUserExprRank(JsonCallback callback)
{
    postBody(QStringLiteral("user/action/userExprRank"), QByteArray(), std::move(callback));
}

// isBanned() reads the user record from the settings on each call and not from the cached id and
// token, so a ban stored by setUserMsg() or saveLogin() takes effect with the next upload.
void CloudUtil::addDayCount(const QJsonArray &addList, JsonCallback callback)
{
    // A banned account's records stay unsent; the caller keeps them as not uploaded.
    if (isBanned()) {
        qCDebug(lcNet).noquote() << "CloudUtil::addDayCount: banned, records kept";
        // The callback is not called on this path, so a caller must not wait for it or leave
        // cleanup to it.
        return;
    }
    HttpParams params;
    // The whole array travels as JSON text in a single form field; an empty array is sent as "[]".
    params.insert(QStringLiteral("addList"),
                  QString::fromUtf8(QJsonDocument(addList).toJson(QJsonDocument::Compact)));
    postForm(QStringLiteral("user/action/addDayCount"), params, std::move(callback));
}

void CloudUtil::getUserTodayRecord(qint64 userId, JsonCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("userId"), userId);
    postForm(QStringLiteral("user/action/getUserTodayRecord"), params, std::move(callback));
}

// The id comes from the caller and not from the login store, so the logged-in user's own profile
// needs getUserId() passed in.
void CloudUtil::getUserInfo(qint64 userId, EntityCallback<User> callback)
{
    HttpParams params;
    params.insert(QStringLiteral("userId"), userId);
    get(QStringLiteral("user/action/userInfo"), params,
        CallbackAdapter::entity<User>(std::move(callback)));
}

// The page length is called "size" here, while getUserFansOrFollows() sends "count". The keys are
// part of each request and cannot be unified on this side alone.
void CloudUtil::getUserLive(qint64 userId, int offset, int size, ListCallback<UserLive> callback)
{
    HttpParams params;
    params.insert(QStringLiteral("userId"), userId);
    params.insert(QStringLiteral("offset"), offset);
    params.insert(QStringLiteral("size"), size);
    get(QStringLiteral("user/action/userLive"), params,
        CallbackAdapter::everyElement<UserLive>(std::move(callback)));
}

// The body is the full text of user.toJsonText(), not just the changed fields, so the caller
// should start from a complete record. This method does not write the stored record itself;
// setUserMsg() does that.
void CloudUtil::changeInfo(const User &user, OutcomeCallback callback)
{
    postBody(QStringLiteral("user/action/changeInfo"), user.toJsonText(),
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::changeUserHeadImg(const QByteArray &image, TextCallback callback)
{
    // The body is the Base64 text alone, without a field name or JSON around it. Base64 turns
    // every 3 bytes into 4 characters, so an image of 300000 bytes sends 400000.
    postBody(QStringLiteral("user/action/changeUserHeadImg"), image.toBase64(),
             CallbackAdapter::text(std::move(callback)));
}

void CloudUtil::decUserExpr(bool type, int count, NumberCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("count"), count);
    postForm(QStringLiteral("user/action/decUserExpr"), params,
             CallbackAdapter::number(std::move(callback)));
}

// Takes the same two keys as decUserExpr(), but the callback gets an outcome and no number.
void CloudUtil::cancelWordLock(bool type, int count, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("count"), count);
    postForm(QStringLiteral("user/action/cancelWordLock"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

// The reply is read as a SignIn record and not as a bare number, whereas signInDay() passes on a
// text.
void CloudUtil::getSignInDayCount(EntityCallback<SignIn> callback)
{
    postForm(QStringLiteral("user/action/signInDayCount"), HttpParams(),
             CallbackAdapter::entity<SignIn>(std::move(callback)));
}

void CloudUtil::signInDay(TextCallback callback)
{
    postForm(QStringLiteral("user/action/signInDay"), HttpParams(),
             CallbackAdapter::text(std::move(callback)));
}

void CloudUtil::getTaskList(ListCallback<TaskMsg> callback)
{
    postForm(QStringLiteral("user/action/taskList"), HttpParams(),
             CallbackAdapter::everyElement<TaskMsg>(std::move(callback)));
}

// The remove flag is not sent as a parameter. The path alone tells the service whether to add or
// delete, and both paths take the same key.
void CloudUtil::addOrDeleteUserFriend(qint64 followUserId, bool remove, OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("followUserId"), followUserId);
    postForm(remove ? QStringLiteral("user/friend/deleteUserFriend")
                    : QStringLiteral("user/friend/addUserFriend"),
             params, CallbackAdapter::outcome(std::move(callback)));
}

// The answer arrives as JSON and not as a bool, so the caller has to read it out.
void CloudUtil::isFriend(qint64 followUserId, JsonCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("followUserId"), followUserId);
    postForm(QStringLiteral("user/friend/isFriend"), params, std::move(callback));
}

// No user id goes with the parameters, so this call cannot name another user, unlike
// getUserFansAndFollowsCount(). The fans flag only selects the path; offset and count are sent the
// same way for both lists.
void CloudUtil::getUserFansOrFollows(bool fans, int offset, int count,
                                     ListCallback<Friend> callback)
{
    HttpParams params;
    params.insert(QStringLiteral("offset"), offset);
    params.insert(QStringLiteral("count"), count);
    postForm(fans ? QStringLiteral("user/friend/userFans")
                  : QStringLiteral("user/friend/userFollows"),
             params, CallbackAdapter::objectElements<Friend>(std::move(callback)));
}

// Gets both counts in one JSON reply for the user named by the caller, without fetching either
// list.
void CloudUtil::getUserFansAndFollowsCount(qint64 userId, JsonCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("userId"), userId);
    get(QStringLiteral("user/friend/userFansAndFollowsCount"), params, std::move(callback));
}
