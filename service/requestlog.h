#pragma once

#include <QJsonArray>
#include <QJsonObject>

class ServiceRequest;

// The requests the service received, kept in memory for tests (read and cleared
// through the control routes). Secrets never enter it as they came: the
// "token" header and the "password" and "code" values of a body are replaced
// by a short hash label (ServiceCrypto::hashLabel), which a test can compare
// with the label of the value it expects.
class RequestLog
{
public:
    // Records a request as it arrives (before any reply, so a stalled one is there too).
    void record(const ServiceRequest &request);
    QJsonArray entries() const { return m_entries; }
    void clear() { m_entries = QJsonArray(); }

    // The entry of one request: "seq", "method", "path", "query", "headers"
    // ([name, value] pairs in arrival order), "body", "remote".
    QJsonObject describe(const ServiceRequest &request) const;

    static QByteArray maskBody(const QByteArray &body, const QByteArray &contentType);

    static const int MAX_ENTRIES = 20000;

private:
    QJsonArray m_entries;
    qint64 m_sequence = 0;
};
