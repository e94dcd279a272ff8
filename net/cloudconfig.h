#pragma once

#include <QList>
#include <QString>

QT_BEGIN_NAMESPACE
class QSslCertificate;
class QSslConfiguration;
QT_END_NAMESPACE

// Where the service is and whom to trust, from the settings group "Cloud".
// Unset keys give the installation's host (pennora.conf) and the channel ports
// 9500 and 9600. Safe to call from any thread.
class CloudConfig
{
public:
    static const int DefaultNoticePort = 9500;
    static const int DefaultPkPort = 9600;

    // "Cloud"/"apiHost": host, optionally with ":port" (the port is the API's only).
    static QString apiHost();
    // "https://" + apiHost + "/".
    static QString baseUrl();
    // The host part of apiHost, as it goes into a URL (IPv6 in brackets).
    static QString channelHost();
    static int noticePort();
    static int pkPort();
    // "Cloud"/"secureChannels", true by default: the channels use TLS (wss)
    // with the trust of the HTTP client, since their address carries the login
    // token. False switches to ws for a service without TLS on those ports.
    static bool secureChannels();
    // "Cloud"/"pacingMs": the pause after each answered chapter request of a cloud job,
    // 200 ms unless set (tests set 0).
    static int pacingMs();
    // The two channel bases; the token is appended as "/" + token.
    static QString noticeChannelUrl();
    static QString pkChannelUrl();

    // "Cloud"/"extraCaFile": a PEM file of certificate authorities trusted in
    // addition to the system's, e.g. the local service's own. Empty by default.
    static QString extraCaFile();
    // The certificates of that file, read again only when the file changes.
    // An unreadable file or one without certificates gives none and a log line.
    static QList<QSslCertificate> extraCaCertificates();
    // Changes whenever the extra authorities change, so that connections
    // opened under the old trust are not reused.
    static int trustGeneration();
    // The system's TLS configuration with the extra authorities added and
    // peer verification on.
    static QSslConfiguration sslConfiguration();
};
