#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

struct ReplyOverride;
class ServiceRequest;
class ServiceResponse;

// The local stand-in for the Pennora service: the HTTPS JSON API and the two
// WebSocket channels, with its state in SQLite. Tests run it on a thread of
// its own (see tests/support/servicefixture.h); the pennora-service program
// runs it for ./run.sh.
//
// Everything of the service lives on the thread that calls start(): create
// the object, move it to that thread, and call start(), control() and stop()
// there (QMetaObject::invokeMethod with Qt::BlockingQueuedConnection from
// another thread).
class PennoraService : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 apiPort = 0; // 0: chosen by the system
        quint16 noticePort = 0;
        quint16 pkPort = 0;
        QString dataDir;  // empty: state in memory
        QString certFile; // PEM server certificate (chain) and key: TLS is always on
        QString keyFile;
        bool testHooks = false; // serve the "/__test/" control routes (to loopback only)
    };

    struct Ports
    {
        quint16 api = 0;
        quint16 notice = 0;
        quint16 pk = 0;
    };

    explicit PennoraService(QObject *parent = nullptr);
    ~PennoraService() override;

    // Opens the state and listens; false with *error on failure.
    bool start(const Options &options, QString *error);
    void stop();
    Ports ports() const { return m_ports; }

    // Runs a control route ("user", "email-code", ...; see ControlRoutes) in
    // process, as if requested from loopback; returns the reply's envelope.
    // Only with test hooks.
    QJsonObject control(const QString &route, const QJsonObject &body = QJsonObject());

private:
    void handle(const ServiceRequest &request, const ServiceResponse &response);
    // The route's reply; a Mutate entry changes it before it goes.
    void answer(const ServiceRequest &request, const ServiceResponse &response,
                const ReplyOverride *mutation = nullptr);

    struct Private;
    std::unique_ptr<Private> d;
    Ports m_ports;
};
