#pragma once

#include "net/callbackadapter.h"
#include "net/httptypes.h"
#include "net/user.h"

#include <QDateTime>
#include <QJsonArray>

class AppMsg;
class ChatMsg;
class CloudBook;
class UploadBook;
class UploadChap;
class UploadSub;
class Friend;
class Notice;
class PkRoom;
class SignIn;
class TaskMsg;
class UserLive;
class QObject;

// The program's whole access to the service's HTTP API, as static functions:
// the request helpers and the reply envelope (cloudutil.cpp), the login store
// (cloudutil_login.cpp) and the endpoint wrappers (cloudutil_account.cpp).
// Every function may be called from any thread; callbacks run on the HTTP
// client's thread (the GUI thread).
class CloudUtil
{
public:
    // Replaces the process-wide HTTP client by a new one owned by parent.
    static void init(QObject *parent);

    // ---- requests ----

    // "AppSign", "appPkgName", "appVersion", "equipment", "token" (empty when logged out).
    static HttpParams getHeaders();
    // Base URL + path; params as the query. Headers (and the token) are fixed now.
    static void get(const QString &path, HttpParams params, HttpParams extraHeaders,
                    JsonCallback callback, ProgressListener progress = ProgressListener());
    static void get(const QString &path, HttpParams params, JsonCallback callback,
                    ProgressListener progress = ProgressListener());
    static void postForm(const QString &path, HttpParams params, HttpParams extraHeaders,
                         JsonCallback callback, ProgressListener progress = ProgressListener());
    static void postForm(const QString &path, HttpParams params, JsonCallback callback,
                         ProgressListener progress = ProgressListener());
    static void postBody(const QString &path, const QByteArray &body, HttpParams extraHeaders,
                         JsonCallback callback, ProgressListener progress = ProgressListener());
    static void postBody(const QString &path, const QByteArray &body, JsonCallback callback,
                         ProgressListener progress = ProgressListener());
    // Reads the envelope: (data, true, "") on success; on a refusal or a failed
    // exchange the whole envelope object with "httpStatus", false and a message.
    static HttpCallback parseResult(JsonCallback callback);
    // A plain GET of a full URL: no base URL, no API headers.
    static void getUrl(const QString &url, HttpCallback callback);

    // ---- login store ----

    // The stored user record, read from the settings at every call.
    static User getUserMsg();
    // 0 when nobody is logged in.
    static qint64 getUserId();
    // Empty when nobody is logged in; never logged.
    static QString getToken();
    static bool isBanned();
    // Stores a new login ("Login"/"UserToken" encrypted, "Login"/"UserMsg").
    static void saveLogin(const QString &token, const QJsonObject &user);
    // Replaces the stored user record; token and cached id stay.
    static void setUserMsg(const QJsonObject &user);
    static void setUserMsg(const User &user);

    // ---- account endpoints ("acl/login/") ----

    // Upper-case hexadecimal MD5 of the password's UTF-8 bytes: what travels.
    static QString passwordDigest(const QString &password);
    static void loginEmail(const QString &email, const QString &password, JsonCallback callback);
    static void loginToken(OutcomeCallback callback);
    static void getScanLoginCode(TextCallback callback);
    static void getScanToken(const QString &code, OutcomeCallback callback);
    static void registerUser(const QString &email, const QString &code, const QString &password,
                             OutcomeCallback callback);
    static void forgetPassword(const QString &email, const QString &code, const QString &password,
                               OutcomeCallback callback);
    static void sendEmailCode(const QString &email, bool noBind, TextCallback callback);
    static void logoffUser(OutcomeCallback callback);
    static void unbindEmail(OutcomeCallback callback);
    static void unbindQQ(OutcomeCallback callback);
    // Sends "acl/login/out" with the current token, then clears the login at
    // once without waiting for the reply.
    static void loginOut(OutcomeCallback callback = OutcomeCallback());

    // ---- rankings, records, profile, sign-in and tasks ("user/action/") ----

    static void getDayCountRank(ListCallback<User> callback);
    static void getAllCountRank(ListCallback<User> callback);
    static void getExprRank(ListCallback<User> callback);
    // The current user's own place: {"rankNum", "rankCount"} on success.
    static void getUserDayCountRank(JsonCallback callback);
    static void getUserAllCountRank(JsonCallback callback);
    static void getUserExprRank(JsonCallback callback);
    // Today's writing records as "addList". For a banned user nothing is sent
    // and the callback is never called: the caller keeps the records unsent.
    static void addDayCount(const QJsonArray &addList, JsonCallback callback);
    static void getUserTodayRecord(qint64 userId, JsonCallback callback);
    static void getUserInfo(qint64 userId, EntityCallback<User> callback);
    static void getUserLive(qint64 userId, int offset, int size, ListCallback<UserLive> callback);
    // Sends the whole record as it is; the account page sends one key at a time.
    static void changeInfo(const User &user, OutcomeCallback callback);
    // The image's bytes as standard Base64 text, the whole body; the data is the new address.
    static void changeUserHeadImg(const QByteArray &image, TextCallback callback);
    // The writing lock's penalty for a forced exit; type true = a time lock.
    static void decUserExpr(bool type, int count, NumberCallback callback);
    // Releases the writing lock for coins; type true = a time lock.
    static void cancelWordLock(bool type, int count, OutcomeCallback callback);
    static void getSignInDayCount(EntityCallback<SignIn> callback);
    static void signInDay(TextCallback callback);
    static void getTaskList(ListCallback<TaskMsg> callback);

    // ---- follows and fans ("user/friend/") ----

    static void addOrDeleteUserFriend(qint64 followUserId, bool remove, OutcomeCallback callback);
    // The data is true when the current user follows that user.
    static void isFriend(qint64 followUserId, JsonCallback callback);
    static void getUserFansOrFollows(bool fans, int offset, int count,
                                     ListCallback<Friend> callback);
    // {"fansCount", "followsCount"} on success.
    static void getUserFansAndFollowsCount(qint64 userId, JsonCallback callback);

    // ---- chat, notices and the version record ("push/") ----

    static void getUserChats(ListCallback<ChatMsg> callback);
    // type 0 is a text message, 3 a competition room invitation.
    static void sendChat(int type, qint64 toUserId, const QString &content,
                         OutcomeCallback callback);
    // "lastTime" travels in whole seconds since the epoch, unlike every other date.
    static void getNoReadNoticeCount(const QDateTime &lastTime, NumberCallback callback);
    // The newest count notices (always from offset 0).
    static void getUserNotice(int count, ListCallback<Notice> callback);
    // The latest desktop version record ("window_version").
    static void getAppMsg(EntityCallback<AppMsg> callback);

    // ---- cloud copies of books, volumes and chapters ("cloud/action/") ----

    // The user's cloud books (object elements of the data array, even on failure).
    static void getAllUserBooks(ListCallback<CloudBook> callback);
    // The book record with its volumes and chapter records, without texts.
    static void getUserBook(qint64 bookId, EntityCallback<UploadBook> callback);
    // The same record with the cover in "bookImg" and "bookImgMd5".
    static void getUserBookImg(qint64 bookId, EntityCallback<UploadBook> callback);
    // One chapter record; it carries the encoded text under "text".
    static void getUserChap(qint64 chapId, EntityCallback<UploadChap> callback);
    // The chapter's encoded text (CloudManager::decodeChapterText reads it).
    static void getUserChapText(qint64 chapId, TextCallback callback);
    // The book record and its volume list as the JSON body; the reply carries the
    // service's ids, the local ids echoed in "position" and each chapter's "canUpload".
    static void uploadMsg(const UploadBook &book, EntityCallback<UploadBook> callback);
    // One chapter record ("uploadChapJson") and its encoded text ("textBase64"). On
    // failure the entity wraps the envelope: "code" 1000 means the storage is full.
    static void uploadUserChap(const UploadChap &chapter, const QString &textBase64,
                               EntityCallback<UploadChap> callback);
    // Records holding the ids only; an empty list is sent as "[]".
    static void deleteUserBooks(const QList<UploadBook> &books, OutcomeCallback callback);
    static void deleteUserSubs(const QList<UploadSub> &volumes, OutcomeCallback callback);
    static void deleteUserChaps(const QList<UploadChap> &chapters, OutcomeCallback callback);

    // ---- competition rooms ("pk/action/") ----

    static void getPkRooms(int offset, int count, ListCallback<PkRoom> callback);
    // Every scalar key of the room as text, in key order.
    static void createPkRoom(const PkRoom &room, EntityCallback<PkRoom> callback);
    // Code 200 on success, else the envelope's "code" (-10: the room wants its password).
    static void enterPkRoom(qint64 pkRoomId, const QString &password, RoomEntryCallback callback);
    // The seven settings an owner may change; the device limit is not among them.
    static void updatePkRoom(const PkRoom &room, OutcomeCallback callback);
    static void prepare(bool isReady, OutcomeCallback callback);
    static void startPkRoom(EntityCallback<PkRoom> callback);
    static void kickPkUser(qint64 kickUserId, OutcomeCallback callback);
    static void leavePkRoom(OutcomeCallback callback);
};
