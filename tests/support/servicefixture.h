#pragma once

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

class PennoraService;

// A real pennora-service for one test: its own throw-away CA and server
// certificate (made with the openssl program in a temporary folder; nothing
// with a private key is committed), its state in memory, running on a thread
// of its own so that the test's main thread plays the client's GUI thread.
//
// How a client test uses it:
//
//     ServiceFixture m_service;                      // a member of the test class
//
//     void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }
//
// start() also points the client at the service through SettingUtil:
// "Cloud"/"apiHost" = "127.0.0.1:<port>" and "Cloud"/"extraCaFile" = the CA
// file (peer verification stays on; the client adds the CA). Then arrange
// and inspect the service with the control routes, run in process and
// synchronously (no event loop is spun, so no client reply is delivered
// meanwhile):
//
//     const QJsonObject user = m_service.createUser({{"email", "a@b.cn"}, {"password",
//     "secret1"}}); m_service.control("stall-once", {{"path", "acl/login/token"}}); const
//     QJsonArray log = m_service.requests();    // "headers", "body", ... per request
//
// Secrets in the request log are hash labels: compare with ServiceFixture::label().
// stop() (or the destructor) ends the service and its thread.
class ServiceFixture
{
public:
    ServiceFixture();
    ~ServiceFixture();
    ServiceFixture(const ServiceFixture &) = delete;
    ServiceFixture &operator=(const ServiceFixture &) = delete;

    // Starts the service (with its control routes unless testHooks is false)
    // and writes the client settings. False with errorString() on failure.
    // The address is loopback unless a test needs to be reached from elsewhere.
    bool start(bool testHooks = true,
               const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    void stop();
    QString errorString() const { return m_error; }

    quint16 apiPort() const { return m_apiPort; }
    quint16 noticePort() const { return m_noticePort; }
    quint16 pkPort() const { return m_pkPort; }
    // "127.0.0.1:<api port>", the value of "Cloud"/"apiHost".
    QString apiHost() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>/"
    QString caFile() const;
    // The client side TLS set-up: the system's CAs plus the test CA, peer verification on.
    QSslConfiguration clientTls() const;

    // Runs a control route (see service/controlroutes.h) and returns its envelope.
    QJsonObject control(const QString &route, const QJsonObject &body = QJsonObject());
    // Creates a user; "password" is the plain password. Returns the user record
    // and, with "login": true in fields, "token" of a new session.
    QJsonObject createUser(const QJsonObject &fields);
    QJsonArray requests();
    void clearRequests();
    // The hash label under which the request log keeps a secret.
    static QString label(const QString &secret);

    PennoraService *service() const { return m_service; }

private:
    QTemporaryDir m_tlsDir;
    QThread m_thread;
    PennoraService *m_service = nullptr;
    QString m_error;
    QString m_caFile;
    quint16 m_apiPort = 0;
    quint16 m_noticePort = 0;
    quint16 m_pkPort = 0;
};
