#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>

// Request headers and query or form parameters, sent in key order (QString
// order: upper-case keys before lower-case ones).
using HttpParams = QMap<QString, QVariant>;
// The raw outcome of one request: HTTP success, the body as received, a message
// for the user on failure, and the HTTP status (0 when no response came).
using HttpCallback =
    std::function<void(bool ok, const QByteArray &body, const QString &message, int httpStatus)>;
// Download progress of one request; total is -1 while unknown.
using ProgressListener = std::function<void(qint64 received, qint64 total)>;
// What every API request helper reports: the envelope's data on success, the
// whole envelope object (with "httpStatus") on failure.
using JsonCallback = std::function<void(const QJsonValue &data, bool ok, const QString &message)>;

Q_DECLARE_METATYPE(HttpCallback)
Q_DECLARE_METATYPE(ProgressListener)
Q_DECLARE_METATYPE(JsonCallback)
