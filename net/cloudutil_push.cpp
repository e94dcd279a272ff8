// The chat, notice and version-record endpoints of CloudUtil ("push/").

#include "net/cloudutil.h"

#include "net/appmsg.h"
#include "net/chatmsg.h"
#include "net/notice.h"

// Exchanges chat messages and fetches notices and the version record, one request for each call,
// with the reply passed to the callback through an adapter. The chat calls put no sender id in
// their parameters, while the notice calls add getUserId() from the login store. Nothing is kept
// here between calls.
void CloudUtil::getUserChats(ListCallback<ChatMsg> callback)
{
    postForm(QStringLiteral("push/chat/getUserChats"), HttpParams(),
             CallbackAdapter::nonEmptyObjects<ChatMsg>(std::move(callback)));
}

void CloudUtil::sendChat(int type, qint64 toUserId, const QString &content,
                         OutcomeCallback callback)
{
    HttpParams params;
    params.insert(QStringLiteral("type"), type);
    params.insert(QStringLiteral("toUserId"), toUserId);
    params.insert(QStringLiteral("content"), content);
    postForm(QStringLiteral("push/chat/sendChat"), params,
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::getNoReadNoticeCount(const QDateTime &lastTime, NumberCallback callback)
{
    HttpParams params;
    // Whole seconds since 1970 in UTC, not milliseconds: one minute past the epoch is sent as 60.
    // lastTime has to be valid, since an invalid QDateTime has no defined value here.
    params.insert(QStringLiteral("lastTime"), lastTime.toSecsSinceEpoch());
    // Without a stored user record getUserId() returns 0, and that 0 is sent.
    params.insert(QStringLiteral("userId"), getUserId());
    get(QStringLiteral("push/notice/getUserNoticeCount"), params,
        CallbackAdapter::number(std::move(callback)));
}

void CloudUtil::getUserNotice(int count, ListCallback<Notice> callback)
{
    HttpParams params;
    // The offset is fixed, so a caller gets more notices by raising count, not by paging.
    params.insert(QStringLiteral("offset"), 0);
    params.insert(QStringLiteral("count"), count);
    params.insert(QStringLiteral("userId"), getUserId());
    get(QStringLiteral("push/notice/getUserNotice"), params,
        CallbackAdapter::nonEmptyObjects<Notice>(std::move(callback)));
}

void CloudUtil::getAppMsg(EntityCallback<AppMsg> callback)
{
    // The record's name is part of the path; no parameters of our own.
    get(QStringLiteral("push/appMsg/getAppMsg?name=window_version"), HttpParams(),
        CallbackAdapter::entity<AppMsg>(std::move(callback)));
}
