#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the service's routes see it: a plain value, independent of
// the HTTP server that received it, so routes can be called and tested alone.
class ServiceRequest
{
public:
    QByteArray method;  // "GET", "POST", ...
    QString path;       // without the leading slash and the query: "acl/login/email"
    QString rawQuery;   // the query as it arrived (still percent-encoded)
    HeaderList headers; // in arrival order, names as sent
    QByteArray body;
    QHostAddress remoteAddress;

    // The value of the first header of that name, whatever the case of the
    // name; an empty array when there is none.
    QByteArray header(const QByteArray &name) const;
    static QByteArray findHeader(const HeaderList &headers, const QByteArray &name);

    // The login token of the "token" header (empty when absent).
    QString token() const;

    // A parameter of the query (GET) or of a form body (POST), fully decoded;
    // a null string when absent.
    QString param(const QString &key) const;
    bool hasParam(const QString &key) const;
    // A whole-number parameter in decimal; false when absent or not a number.
    bool intParam(const QString &key, qint64 *value) const;
    // A flag parameter, "true" or "false"; false when absent or anything else.
    bool boolParam(const QString &key, bool *value) const;

    // The body parsed as a JSON object; ok is false when it is not one.
    QJsonObject jsonBody(bool *ok = nullptr) const;

    bool isLoopback() const;

private:
    QUrlQuery paramSource() const;
};
