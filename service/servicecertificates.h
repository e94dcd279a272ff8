#pragma once

#include <QString>

// Makes the TLS files of a local service with the openssl program: a private
// CA (ca.pem) and a server certificate for "localhost" and 127.0.0.1
// (server.pem, server.key) signed by it. The CA's key is deleted once the
// server certificate is signed, so nothing can be issued under that CA later.
// Clients trust ca.pem as an extra CA and keep peer verification on.
class ServiceCertificates
{
public:
    explicit ServiceCertificates(const QString &dir);

    // Makes the files unless all three are there already.
    bool ensure(int days, QString *error);

    QString caFile() const;
    QString certFile() const;
    QString keyFile() const;

private:
    bool run(const QStringList &arguments, QString *error);

    QString m_dir;
};
