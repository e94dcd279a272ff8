#pragma once

#include "net/callbackadapter.h"
#include "net/httptypes.h"
#include "net/user.h"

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

    // ---- user actions ("user/action/") ----

    // Reports a writing lock ended by force: its kind (true = time) and what
    // was left; the data is the experience the service deducted.
    static void decUserExpr(bool type, int count, NumberCallback callback);
};
