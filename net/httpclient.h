#pragma once

#include "net/httptypes.h"

#include <QHash>
#include <QObject>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QNetworkReply;
QT_END_NAMESPACE

// The one object of the process that performs HTTP requests. Requests may be
// started from any thread; they are built, sent and answered on the thread the
// client lives in (the GUI thread), so every callback runs there, exactly once
// per request. Peer verification of TLS is always on.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    // Inactivity allowed before a transfer is abandoned as failed.
    static constexpr int DefaultTransferTimeoutMs = 30000;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // The process-wide client (created by CloudUtil::init); null before that.
    static HttpClient *instance();
    static void setInstance(HttpClient *client);

    // GET with params as the URL's query.
    void get(const QString &url, HttpParams params, HttpCallback callback,
             HttpParams headers = HttpParams(), ProgressListener progress = ProgressListener());
    // Form POST: params form-encoded; without params an empty JSON-typed body.
    void post(const QString &url, HttpParams params, HttpCallback callback,
              HttpParams headers = HttpParams(), ProgressListener progress = ProgressListener());
    // Raw-body POST as "application/json;charset=UTF-8"; a null body sends nothing.
    void post(const QString &url, const QByteArray &body, HttpCallback callback,
              HttpParams headers = HttpParams(), ProgressListener progress = ProgressListener());

    // The inactivity time-out of requests sent from now on; 0 turns it off.
    static void setTransferTimeout(int ms);
    static int transferTimeout();

    // The text a failure carries when the reply holds no message of its own.
    static QString unreachableMessage();

signals:
    void startRequest(bool post, const QString &url, const HttpParams &headers,
                      const HttpParams &params, const QByteArray &body,
                      const HttpCallback &callback, const ProgressListener &downloadProgress);

private:
    void doRequest(bool post, const QString &url, const HttpParams &headers,
                   const HttpParams &params, const QByteArray &body, const HttpCallback &callback,
                   const ProgressListener &downloadProgress);
    void replyResult(QNetworkReply *reply);

    QNetworkAccessManager *m_manager;
    QHash<QNetworkReply *, HttpCallback> m_replies;
    int m_trustGeneration = 0;
};
