/*
 * Reads the connection settings on every call, so a changed setting counts from the next call on,
 * and builds the API and channel addresses from them. Only the extra CA certificates are cached,
 * in one mutex-guarded record shared by all threads. sslConfiguration() refreshes that cache
 * through extraCaCertificates(), and trustGeneration() reports its counter.
 */
#include "net/cloudconfig.h"

#include "core/constants.h"
#include "core/settingutil.h"
#include "net/netlog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace {
const QString kCloud = QStringLiteral("Cloud");

// The last CA file read and what identified it then; the mutex guards every other field.
struct CaCache
{
    QMutex mutex;
    QString path;
    QDateTime modified;
    qint64 size = -1;
    QList<QSslCertificate> certificates;
    int generation = 0;
};

CaCache &caCache()
{
    static CaCache cache;
    return cache;
}

// Text that is no number and ports outside 1 to 65535 give the default: 70000 for "noticePort" is
// logged and becomes 9500.
int portSetting(const QString &key, int defaultPort)
{
    bool ok = false;
    const int port = SettingUtil::value(kCloud, key, defaultPort).toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
        qCWarning(lcNet).noquote() << "CloudConfig: ignoring bad" << key << "setting";
        return defaultPort;
    }
    return port;
}
} // namespace

QString CloudConfig::apiHost()
{
    const QString host = SettingUtil::value(kCloud, QStringLiteral("apiHost")).toString().trimmed();
    return host.isEmpty() ? API_HOST : host;
}

QString CloudConfig::baseUrl()
{
    return QStringLiteral("https://") + apiHost() + QLatin1Char('/');
}

QString CloudConfig::channelHost()
{
    // QUrl drops the port and the IPv6 brackets: "example.org:8443" gives "example.org", while
    // "[::1]:8443" gives "::1", which needs its brackets back before a port can follow.
    const QString host = QUrl(QStringLiteral("https://") + apiHost()).host();
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

int CloudConfig::noticePort()
{
    return portSetting(QStringLiteral("noticePort"), DefaultNoticePort);
}

int CloudConfig::pkPort()
{
    return portSetting(QStringLiteral("pkPort"), DefaultPkPort);
}

int CloudConfig::pacingMs()
{
    bool ok = false;
    const int ms = SettingUtil::value(kCloud, QStringLiteral("pacingMs"), 200).toInt(&ok);
    // Zero is valid and means no pause; a negative or non-numeric value gives 200.
    return ok && ms >= 0 ? ms : 200;
}

bool CloudConfig::secureChannels()
{
    return SettingUtil::value(kCloud, QStringLiteral("secureChannels"), true).toBool();
}

QString CloudConfig::noticeChannelUrl()
{
    return QStringLiteral("%1://%2:%3/push/websocket")
        .arg(secureChannels() ? QStringLiteral("wss") : QStringLiteral("ws"), channelHost())
        .arg(noticePort());
}

QString CloudConfig::pkChannelUrl()
{
    return QStringLiteral("%1://%2:%3/pk/websocket")
        .arg(secureChannels() ? QStringLiteral("wss") : QStringLiteral("ws"), channelHost())
        .arg(pkPort());
}

QString CloudConfig::extraCaFile()
{
    return SettingUtil::value(kCloud, QStringLiteral("extraCaFile")).toString();
}

QList<QSslCertificate> CloudConfig::extraCaCertificates()
{
    const QString path = extraCaFile();
    CaCache &cache = caCache();
    QMutexLocker locker(&cache.mutex);
    if (path.isEmpty()) {
        // Counted only when a file was set before, so repeated calls without one leave the
        // generation alone.
        if (!cache.path.isEmpty())
            ++cache.generation;
        cache.path.clear();
        cache.certificates.clear();
        return {};
    }
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    // An empty result is cached too, so the warning below is not repeated until path, time or size
    // changes.
    if (path == cache.path && modified == cache.modified && info.size() == cache.size)
        return cache.certificates;
    ++cache.generation;
    cache.path = path;
    cache.modified = modified;
    cache.size = info.size();
    cache.certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (cache.certificates.isEmpty())
        qCWarning(lcNet).noquote() << "CloudConfig: no certificate read from extra CA file" << path;
    return cache.certificates;
}

// Reads no file: a changed CA file shows here only after extraCaCertificates() or
// sslConfiguration() has run.
int CloudConfig::trustGeneration()
{
    CaCache &cache = caCache();
    QMutexLocker locker(&cache.mutex);
    return cache.generation;
}

QSslConfiguration CloudConfig::sslConfiguration()
{
    // A copy, so the extra authorities do not reach the application's default configuration.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QList<QSslCertificate> extra = extraCaCertificates();
    if (!extra.isEmpty())
        configuration.addCaCertificates(extra);
    return configuration;
}
