#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>

class ServiceFixture;

// What a request to the service brought back.
struct ProbeReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int httpStatus = 0;
    QByteArray body;

    QJsonObject envelope() const;
    bool success() const { return envelope().value(QStringLiteral("success")).toBool(); }
    int code() const { return envelope().value(QStringLiteral("code")).toInt(); }
    QString message() const { return envelope().value(QStringLiteral("message")).toString(); }
    QJsonValue data() const { return envelope().value(QStringLiteral("data")); }
};

// A small synchronous HTTPS client for the service's own tests: plain
// QNetworkAccessManager with the test CA added and peer verification on.
class HttpsProbe
{
public:
    explicit HttpsProbe(const ServiceFixture &service);

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    ProbeReply get(const QString &pathAndQuery, const QString &token = QString());
    ProbeReply postJson(const QString &path, const QJsonObject &body,
                        const QString &token = QString());
    ProbeReply postEmpty(const QString &path, const QString &token = QString());
    // A form as the client sends it: every value percent-encoded.
    using Form = QList<QPair<QString, QString>>;
    ProbeReply postForm(const QString &path, const Form &form, const QString &token);
    ProbeReply post(const QString &path, const QByteArray &body, const QByteArray &contentType,
                    const Headers &headers, int timeoutMs = 10000);
    // A request to another base URL (another address of this machine), verifying
    // the certificate against peerName.
    ProbeReply getFrom(const QString &url, const QString &peerName);

private:
    ProbeReply run(QNetworkRequest request, const QByteArray &method, const QByteArray &body,
                   int timeoutMs);

    QNetworkAccessManager m_manager;
    QString m_baseUrl;
    QSslConfiguration m_tls;
};
