// pennora-service: the local stand-in for the Pennora service.
#include "service/pennoraservice.h"
#include "service/servicecertificates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <csignal>
#include <cstdio>

namespace {

void quitOnSignal(int)
{
    QCoreApplication::quit();
}

// Points the desktop program of this user at the service: the same settings
// store the program reads (organisation "Pennora", application
// "DesktopApplication"). Peer verification stays on; the CA is added.
bool writeClientSettings(quint16 apiPort, const PennoraService::Ports &ports, const QString &caFile)
{
    QSettings settings(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"));
    settings.beginGroup(QStringLiteral("Cloud"));
    settings.setValue(QStringLiteral("apiHost"), QStringLiteral("127.0.0.1:%1").arg(apiPort));
    // Stored as an absolute path because the desktop program may run in another working directory,
    // where a relative --ca path would name a different file.
    settings.setValue(QStringLiteral("extraCaFile"), QFileInfo(caFile).absoluteFilePath());
    settings.setValue(QStringLiteral("noticePort"), ports.notice);
    settings.setValue(QStringLiteral("pkPort"), ports.pk);
    settings.endGroup();
    // QSettings may delay its writes. sync() forces them out now, so that status() also reports a
    // store that could not be written.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object comes first: the parser's process() and applicationDirPath() below
    // depend on it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pennora-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local stand-in for the Pennora service: the HTTPS API and the two WebSocket channels "
        "on 127.0.0.1, with ports chosen by the system."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(
        QStringLiteral("data"), QStringLiteral("Keep the state in <dir> (default: in memory)."),
        QStringLiteral("dir"));
    const QCommandLineOption certOption(
        QStringLiteral("cert"),
        QStringLiteral("PEM server certificate (default: one made under "
                       "<data>/tls, or beside the program, on first run)."),
        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("PEM key of --cert."),
                                       QStringLiteral("file"));
    const QCommandLineOption caOption(
        QStringLiteral("ca"),
        QStringLiteral("CA certificate of --cert, for --write-client-settings."),
        QStringLiteral("file"));
    const QCommandLineOption portsOption(
        QStringLiteral("print-ports"), QStringLiteral("Print one JSON line with the bound ports."));
    const QCommandLineOption hooksOption(
        QStringLiteral("test-hooks"),
        QStringLiteral("Serve the /__test/ control routes (loopback only)."));
    const QCommandLineOption clientOption(
        QStringLiteral("write-client-settings"),
        QStringLiteral("Point this user's Pennora program at the service (Cloud/apiHost, "
                       "Cloud/extraCaFile)."));
    parser.addOptions(
        {dataOption, certOption, keyOption, caOption, portsOption, hooksOption, clientOption});
    // Ends the process itself for --help and for unknown options, so the code below runs only with
    // options that were parsed.
    parser.process(app);

    PennoraService::Options options;
    options.dataDir = parser.value(dataOption);
    options.testHooks = parser.isSet(hooksOption);
    options.certFile = parser.value(certOption);
    options.keyFile = parser.value(keyOption);
    QString caFile = parser.value(caOption);
    QString error;
    // Exactly one of the two given is a usage error and returns 2; the failures further down
    // return 1. With neither given, a certificate is made below.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        std::fprintf(stderr, "pennora-service: give --cert and --key together\n");
        return 2;
    }
    if (options.certFile.isEmpty()) {
        // The certificate needs a folder even when the state stays in memory. Only base gets the
        // fallback beside the program; options.dataDir stays empty, so the service still keeps no
        // data there.
        const QString base = options.dataDir.isEmpty()
                                 ? QDir(QCoreApplication::applicationDirPath())
                                       .filePath(QStringLiteral("service-data"))
                                 : options.dataDir;
        ServiceCertificates certificates(QDir(base).filePath(QStringLiteral("tls")));
        if (!certificates.ensure(825, &error)) {
            std::fprintf(stderr, "pennora-service: %s\n", qPrintable(error));
            return 1;
        }
        options.certFile = certificates.certFile();
        options.keyFile = certificates.keyFile();
        // The CA that belongs to the generated certificate replaces any --ca value, which is meant
        // for --cert.
        caFile = certificates.caFile();
    }

    // Run for a person (no test hooks), the service shows each code on its
    // standard output, after the ports line, as the mail it stands in for;
    // neither the request log nor the messages on standard error hold it.
    if (!options.testHooks) {
        // Must be set before start(), which receives the options.
        options.emailCodeIssued = [](const QString &email, const QString &purpose,
                                     const QString &code) {
            // The address comes from a request: no control characters reach the terminal.
            QString shown = email;
            // Works on a copy, one UTF-16 unit at a time: an escape character between "a" and "b"
            // prints as "a?b", and a character stored as two surrogates becomes two question
            // marks.
            for (QChar &c : shown) {
                if (!c.isPrint())
                    c = QLatin1Char('?');
            }
            std::printf("pennora-service: e-mail code for %s (%s): %s\n",
                        shown.toUtf8().constData(), purpose.toUtf8().constData(),
                        code.toUtf8().constData());
            // Standard output is usually buffered in blocks when it goes to a pipe or a file;
            // without the flush the code could stay unseen for long.
            std::fflush(stdout);
        };
    }

    PennoraService service;
    if (!service.start(options, &error)) {
        std::fprintf(stderr, "pennora-service: %s\n", qPrintable(error));
        return 1;
    }
    // The system picks the ports, so they are known only once start() has succeeded. The client
    // settings and the ports line both depend on them.
    const PennoraService::Ports ports = service.ports();
    if (parser.isSet(clientOption)) {
        // caFile is empty when --cert and --key came without --ca. The settings are then not
        // touched, since the desktop program would have no CA to check the service with.
        if (caFile.isEmpty() || !writeClientSettings(ports.api, ports, caFile)) {
            std::fprintf(stderr,
                         "pennora-service: cannot write the client settings (is --ca given?)\n");
            return 1;
        }
    }
    // Printed after the settings are written, so a program that waits for this line finds them in
    // place. The flush gets the line through a pipe before the event loop starts.
    if (parser.isSet(portsOption)) {
        const QJsonObject line{{QStringLiteral("api"), ports.api},
                               {QStringLiteral("notice"), ports.notice},
                               {QStringLiteral("pk"), ports.pk}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
    // Runs until quit() is called. The service was declared after app, so it is destroyed first,
    // while the application object still exists.
    return app.exec();
}
