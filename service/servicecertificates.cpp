/*
 * Builds a small certificate chain by running openssl three times: a self-signed CA, a key with a
 * signing request for the server, then the signature of the CA over that request. ensure() drives
 * it and run() carries out one command, passing the program's own words back as the error. The
 * result is all or nothing: the three lasting files exist together or are removed, because their
 * presence is the only thing the next ensure() looks at.
 */
#include "service/servicecertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// "prompt = no" makes openssl take the name from [dn] instead of asking at a terminal. [ext]
// applies only because ensure() names it with -extensions.
const char CA_CONFIG[] = "[req]\n"
                         "distinguished_name = dn\n"
                         "prompt = no\n"
                         "[dn]\n"
                         "CN = Pennora local service CA\n"
                         "[ext]\n"
                         "basicConstraints = critical,CA:TRUE\n"
                         "keyUsage = critical,keyCertSign,cRLSign\n"
                         "subjectKeyIdentifier = hash\n";

// No section header here: x509 -extfile then reads the settings from the default section. TLS
// clients match the host against subjectAltName, so another host name or address has to be added
// here.
const char SERVER_EXTENSIONS[] = "basicConstraints = CA:FALSE\n"
                                 "keyUsage = critical,digitalSignature,keyEncipherment\n"
                                 "extendedKeyUsage = serverAuth\n"
                                 "subjectAltName = DNS:localhost,IP:127.0.0.1\n"
                                 "authorityKeyIdentifier = keyid\n";

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

// The path must be absolute because run() starts openssl inside m_dir: a relative "certs/ca.pem"
// would be looked for as certs/certs/ca.pem.
ServiceCertificates::ServiceCertificates(const QString &dir)
    : m_dir(QDir(dir).absolutePath())
{}

QString ServiceCertificates::caFile() const
{
    return QDir(m_dir).filePath(QStringLiteral("ca.pem"));
}

QString ServiceCertificates::certFile() const
{
    return QDir(m_dir).filePath(QStringLiteral("server.pem"));
}

QString ServiceCertificates::keyFile() const
{
    return QDir(m_dir).filePath(QStringLiteral("server.key"));
}

bool ServiceCertificates::run(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(m_dir);
    // openssl reports its errors on stderr; merging the channels lets readAll() below pick them
    // up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Waits up to 60 seconds, blocking the calling thread. A program that cannot be started, a
    // timeout, a crash and a non-zero exit code all end here; `error` must not be null.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error =
            QStringLiteral("openssl %1 failed: %2")
                .arg(arguments.value(0), process.error() == QProcess::FailedToStart
                                             ? QStringLiteral("the openssl program was not found")
                                             : QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool ServiceCertificates::ensure(int days, QString *error)
{
    // Files already there are kept as they are, and `days` then has no effect. If one of the three
    // is missing, all are made anew, since the server certificate must match both its key and the
    // CA.
    if (QFile::exists(caFile()) && QFile::exists(certFile()) && QFile::exists(keyFile()))
        return true;
    if (!QDir().mkpath(m_dir)) {
        *error = QStringLiteral("cannot create %1").arg(m_dir);
        return false;
    }
    const QDir dir(m_dir);
    const QString caConfig = dir.filePath(QStringLiteral("ca.cnf"));
    const QString serverExt = dir.filePath(QStringLiteral("server.ext"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString csr = dir.filePath(QStringLiteral("server.csr"));
    if (!writeFile(caConfig, CA_CONFIG) || !writeFile(serverExt, SERVER_EXTENSIONS)) {
        *error = QStringLiteral("cannot write into %1").arg(m_dir);
        return false;
    }
    // -nodes leaves the keys unencrypted, so openssl asks for no passphrase.
    const QStringList ecKey = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: signing needs the CA files of the first command and the request of the
    // second, and && stops at the first failure. The CA gets one day more than the server
    // certificate (31 for days = 30), so it does not expire first.
    const bool ok =
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                        caConfig, QStringLiteral("-extensions"), QStringLiteral("ext")} +
                ecKey +
                QStringList{QStringLiteral("-days"), QString::number(days + 1),
                            QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caFile()},
            error) &&
        run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey +
                QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                            QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), csr},
            error) &&
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
             QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), caKey,
             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QString::number(days),
             QStringLiteral("-extfile"), serverExt, QStringLiteral("-out"), certFile()},
            error);
    // Runs before `ok` is tested, so the CA key goes after a failed run as well. ca.srl is the
    // serial number file that -CAcreateserial writes.
    for (const QString &leftover :
         {caKey, csr, caConfig, serverExt, dir.filePath(QStringLiteral("ca.srl"))})
        QFile::remove(leftover);
    // A partial set is of no use, and all three are removed so that the next call starts over.
    if (!ok) {
        QFile::remove(caFile());
        QFile::remove(certFile());
        QFile::remove(keyFile());
        return false;
    }
    QFile::setPermissions(keyFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
