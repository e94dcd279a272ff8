/*
 * Runs a PennoraService on a thread of its own and lets a test on another thread drive it. start()
 * makes the certificates, moves the new service to the thread and publishes its ports in members
 * and settings. After that, control() and the helpers built on it reach the service through
 * blocking queued calls, and stop() deletes it the same way before it ends the thread.
 */
#include "tests/support/servicefixture.h"

#include "core/settingutil.h"
#include "service/pennoraservice.h"
#include "service/servicecertificates.h"
#include "service/servicecrypto.h"

ServiceFixture::ServiceFixture()
{
    m_thread.setObjectName(QStringLiteral("pennora-service"));
}

ServiceFixture::~ServiceFixture()
{
    // Has to come before the members go: destroying a QThread that is still running aborts the
    // program.
    stop();
}

bool ServiceFixture::start(bool testHooks, const QHostAddress &address)
{
    // A second call keeps the running service and ignores its arguments, so new options need a
    // stop() first.
    if (m_service)
        return true;
    if (!m_tlsDir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the certificates");
        return false;
    }
    ServiceCertificates certificates(m_tlsDir.path());
    if (!certificates.ensure(2, &m_error))
        return false;
    m_caFile = certificates.caFile();

    PennoraService::Options options;
    options.certFile = certificates.certFile();
    options.keyFile = certificates.keyFile();
    options.testHooks = testHooks;
    options.address = address;

    m_thread.start();
    m_service = new PennoraService;
    m_service->moveToThread(&m_thread);
    bool started = false;
    PennoraService::Ports ports;
    // Blocks until the lambda has run on m_thread, so its references to locals stay valid. That
    // needs the thread started above, and a caller on m_thread itself would deadlock.
    QMetaObject::invokeMethod(
        m_service,
        [&] {
            started = m_service->start(options, &m_error);
            ports = m_service->ports();
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        stop();
        return false;
    }
    m_apiPort = ports.api;
    m_noticePort = ports.notice;
    m_pkPort = ports.pk;
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"), apiHost());
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("extraCaFile"), m_caFile);
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("noticePort"), m_noticePort);
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pkPort"), m_pkPort);
    return true;
}

void ServiceFixture::stop()
{
    // A QObject living in another thread is deleted there, while that thread's event loop still
    // runs; after quit() the blocking call would never return.
    if (m_service) {
        PennoraService *service = m_service;
        m_service = nullptr;
        QMetaObject::invokeMethod(
            service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
    m_apiPort = m_noticePort = m_pkPort = 0;
}

QString ServiceFixture::apiHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_apiPort);
}

QString ServiceFixture::baseUrl() const
{
    return QStringLiteral("https://%1/").arg(apiHost());
}

QString ServiceFixture::caFile() const
{
    return m_caFile;
}

QSslConfiguration ServiceFixture::clientTls() const
{
    // A copy, so adding the CA leaves the process-wide default unchanged.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(m_caFile));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

QJsonObject ServiceFixture::control(const QString &route, const QJsonObject &body)
{
    if (!m_service)
        return QJsonObject();
    QJsonObject envelope;
    QMetaObject::invokeMethod(
        m_service, [&] { envelope = m_service->control(route, body); },
        Qt::BlockingQueuedConnection);
    return envelope;
}

QJsonObject ServiceFixture::createUser(const QJsonObject &fields)
{
    // An envelope without "data" or "user" ends as an empty object, not as an error.
    const QJsonObject data =
        control(QStringLiteral("user"), fields).value(QStringLiteral("data")).toObject();
    QJsonObject result = data.value(QStringLiteral("user")).toObject();
    if (data.contains(QStringLiteral("token")))
        result.insert(QStringLiteral("token"), data.value(QStringLiteral("token")));
    return result;
}

QJsonArray ServiceFixture::requests()
{
    return control(QStringLiteral("requests")).value(QStringLiteral("data")).toArray();
}

void ServiceFixture::clearRequests()
{
    control(QStringLiteral("requests/clear"));
}

QString ServiceFixture::label(const QString &secret)
{
    return ServiceCrypto::hashLabel(secret);
}
