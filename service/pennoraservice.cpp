/*
 * Brings up the whole service in one object: TLS, the database with the stores built on it, an
 * HTTPS API and two WebSocket channels. start() assembles everything in a local Private and puts
 * it in d only once all three ports listen, so a failed start leaves nothing behind. An API
 * request goes through handle(), which serves control routes, records the request, applies a reply
 * override if there is one, and otherwise passes it to answer() for the route lookup and login
 * check. stop() takes the servers down before the state that their callbacks use.
 */
#include "service/pennoraservice.h"

#include "service/accountroutes.h"
#include "service/appmsgroutes.h"
#include "service/channelserver.h"
#include "service/chatroutes.h"
#include "service/cloudroutes.h"
#include "service/cloudstore.h"
#include "service/controlroutes.h"
#include "service/dayrecordstore.h"
#include "service/emailcodestore.h"
#include "service/filestore.h"
#include "service/friendroutes.h"
#include "service/noticeroutes.h"
#include "service/pkrooms.h"
#include "service/pkroutes.h"
#include "service/rankings.h"
#include "service/replyoverrides.h"
#include "service/requestlog.h"
#include "service/scanloginstore.h"
#include "service/servicecontext.h"
#include "service/servicedatabase.h"
#include "service/servicehttpserver.h"
#include "service/servicelog.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/serviceresponse.h"
#include "service/servicerouter.h"
#include "service/sessionstore.h"
#include "service/signinstore.h"
#include "service/userroutes.h"
#include "service/userstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

namespace {

// Compared with request.path, which is matched without a leading slash here, as with "files/" in
// answer().
const QString CONTROL_PREFIX = QStringLiteral("__test/");

// Sets *tls only on success; each failure returns false with the file's name in *error. start()
// calls this before it opens the database or a port, so bad TLS files leave no trace.
bool loadTls(const PennoraService::Options &options, QSslConfiguration *tls, QString *error)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(options.certFile);
    if (chain.isEmpty()) {
        *error = QStringLiteral("no certificate in %1").arg(options.certFile);
        return false;
    }
    QFile keyFile(options.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key %1").arg(options.keyFile);
        return false;
    }
    const QByteArray pem = keyFile.readAll();
    // QSslKey has to be told the algorithm and is null when the PEM does not match it, so EC is
    // tried first and RSA second.
    QSslKey key(pem, QSsl::Ec);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa);
    if (key.isNull()) {
        *error = QStringLiteral("no usable EC or RSA key in %1").arg(options.keyFile);
        return false;
    }
    *tls = QSslConfiguration::defaultConfiguration();
    // The chain keeps the file's order, so the server's own certificate has to come first,
    // followed by the intermediates.
    tls->setLocalCertificateChain(chain);
    tls->setPrivateKey(key);
    tls->setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    return true;
}

} // namespace

// The order of the fields matters: they are built from top to bottom and destroyed from bottom to
// top. db comes first because the stores are constructed from it, and users comes before rankings
// and signIns, which take it too. A new field belongs below whatever it refers to.
struct PennoraService::Private
{
    Options options;
    ServiceDatabase db;
    UserStore users{db};
    SessionStore sessions{db};
    std::unique_ptr<EmailCodeStore> emailCodes;
    ScanLoginStore scanLogins{db};
    DayRecordStore records{db};
    Rankings rankings{db, users};
    SignInStore signIns{db, users};
    FileStore files{db};
    CloudStore cloud{db};
    std::unique_ptr<PkRooms> rooms;
    std::unique_ptr<ServiceContext> context;
    ServiceRouter router;
    RequestLog requestLog;
    ReplyOverrides overrides;
    std::unique_ptr<ControlRoutes> control;
    // The three servers are children of the PennoraService, not owned by this struct; stop()
    // deletes them by hand because their callbacks point into it.
    ServiceHttpServer *http = nullptr;
    ChannelServer *notice = nullptr;
    ChannelServer *pk = nullptr;
    // Requests held without a reply (stall-once) until their client gives up.
    QList<ServiceResponse> stalled;
};

PennoraService::PennoraService(QObject *parent)
    : QObject(parent)
{}

PennoraService::~PennoraService()
{
    // Does nothing after an earlier stop() or when start() never succeeded.
    stop();
}

bool PennoraService::start(const Options &options, QString *error)
{
    // A running service must be stopped before it is started again.
    Q_ASSERT(!d);
    auto p = std::make_unique<Private>();
    p->options = options;
    QSslConfiguration tls;
    if (!loadTls(options, &tls, error))
        return false;

    QString dbFile;
    QString outbox;
    if (!options.dataDir.isEmpty()) {
        // mkpath() also succeeds for a folder that exists, so a later run can use the same one.
        if (!QDir().mkpath(options.dataDir)) {
            *error = QStringLiteral("cannot create the data folder %1").arg(options.dataDir);
            return false;
        }
        dbFile = QDir(options.dataDir).filePath(QStringLiteral("pennora-service.db"));
        outbox = QDir(options.dataDir).filePath(QStringLiteral("outbox"));
    }
    if (!p->db.open(dbFile, error))
        return false;
    EmailCodeStore::IssuedHandler issued;
    if (options.emailCodeIssued) {
        // Translates the store's purpose into its name, so the caller's callback needs no type of
        // EmailCodeStore. The callback is captured by copy because options belongs to the caller.
        issued = [shown = options.emailCodeIssued](
                     const QString &email, EmailCodeStore::Purpose purpose, const QString &code) {
            shown(email, EmailCodeStore::purposeName(purpose), code);
        };
    }
    p->emailCodes = std::make_unique<EmailCodeStore>(p->db, outbox, std::move(issued));

    // The channels take a connection only for a live session; the lookup runs
    // when the client connects, so a revoked token is refused from then on.
    PennoraService::Private *state = p.get();
    // The raw pointer stays valid when p is moved into d, since moving a unique_ptr leaves the
    // object where it is. stop() deletes the channels, and with them this lookup, before that
    // object.
    const auto tokenCheck = [state](const QString &token) {
        return state->sessions.userForToken(token);
    };
    p->notice = new ChannelServer(QStringLiteral("notice"), tokenCheck, this);
    p->pk = new ChannelServer(QStringLiteral("pk"), tokenCheck, this);
    p->notice->setKeepReceived(options.testHooks);
    p->pk->setKeepReceived(options.testHooks);
    // The rooms send through the pk channel and the channel reports back to the rooms. That is why
    // the channel is created first and gets its handlers only once the rooms exist.
    p->rooms = std::make_unique<PkRooms>(p->db, p->users, *p->pk);
    PkRooms *rooms = p->rooms.get();
    p->pk->setConnectHandler(
        [rooms](qint64 userId, QWebSocket *socket) { rooms->onConnected(userId, socket); });
    p->pk->setTextHandler(
        [rooms](qint64 userId, const QString &text) { rooms->onText(userId, text); });

    p->http = new ServiceHttpServer(
        [this](const ServiceRequest &request, const ServiceResponse &response) {
            handle(request, response);
        },
        this);
    // Each listen is tried only if the one before it worked, and 0 marks failure. If the notice
    // port is taken, m_ports.notice is 0 and the pk port is not tried, so the check below sees
    // both as 0. The values are the ports really bound, which matters when 0 was asked for.
    m_ports.api = p->http->listenTls(options.address, options.apiPort, tls);
    m_ports.notice = m_ports.api ? p->notice->listen(options.address, options.noticePort, tls) : 0;
    m_ports.pk = m_ports.notice ? p->pk->listen(options.address, options.pkPort, tls) : 0;
    if (m_ports.api == 0 || m_ports.notice == 0 || m_ports.pk == 0) {
        *error = QStringLiteral("cannot listen on %1").arg(options.address.toString());
        // Being children of this object, the servers would otherwise outlive p, which their
        // callbacks use and which is destroyed on return.
        delete p->http;
        delete p->notice;
        delete p->pk;
        m_ports = Ports();
        return false;
    }

    QUrl base;
    base.setScheme(QStringLiteral("https"));
    const bool anyAddress = options.address == QHostAddress::Any ||
                            options.address == QHostAddress::AnyIPv4 ||
                            options.address == QHostAddress::AnyIPv6;
    base.setHost(anyAddress ? QStringLiteral("127.0.0.1") : options.address.toString());
    base.setPort(m_ports.api);
    p->context = std::make_unique<ServiceContext>(
        ServiceContext{p->db, p->users, p->sessions, *p->emailCodes, p->scanLogins, p->records,
                       p->rankings, p->signIns, p->files, *p->notice, *p->pk, *p->rooms, p->cloud,
                       base.toString() + QLatin1Char('/')});
    AccountRoutes::addTo(p->router, *p->context);
    UserRoutes::addTo(p->router, *p->context);
    FriendRoutes::addTo(p->router, *p->context);
    ChatRoutes::addTo(p->router, *p->context);
    NoticeRoutes::addTo(p->router, *p->context);
    AppMsgRoutes::addTo(p->router, *p->context);
    PkRoutes::addTo(p->router, *p->context);
    CloudRoutes::addTo(p->router, *p->context);
    // Shares requestLog and overrides with handle(): control routes work on the same log and
    // overrides that ordinary requests go through.
    p->control = std::make_unique<ControlRoutes>(*p->context, p->requestLog, p->overrides);

    ChannelServer *notice = p->notice;
    // A user counts as online while connected to the notice channel; a pk connection alone does
    // not count.
    p->users.setOnlineCheck([notice](qint64 id) { return notice->isConnected(id); });
    // From here on handle(), answer() and control() find their state.
    d = std::move(p);
    qCInfo(lcService).nospace() << "PennoraService::start: listening on "
                                << options.address.toString() << ": api " << m_ports.api
                                << ", notice " << m_ports.notice << ", pk " << m_ports.pk
                                << (options.testHooks ? ", test hooks on" : "");
    return true;
}

void PennoraService::stop()
{
    if (!d)
        return;
    // Held responses are dropped while the HTTP server they came from still exists.
    d->stalled.clear();
    delete d->http; // closes its listening sockets and connections
    delete d->notice;
    delete d->pk;
    // Last, because the token check and the handlers of the deleted servers used this state. A
    // delayed reply may still be waiting on its timer; answer() finds d null and returns.
    d.reset();
    m_ports = Ports();
}

// Calls ControlRoutes directly and not through handle(). control("user", body) becomes a POST of
// "__test/user" from loopback. The result is an empty object when the service is not running, when
// the hooks are off, or when the reply is not a JSON object.
QJsonObject PennoraService::control(const QString &route, const QJsonObject &body)
{
    if (!d || !d->options.testHooks)
        return QJsonObject();
    ServiceRequest request;
    // "requests" is the one route asked with GET.
    request.method = route == QLatin1String("requests") ? "GET" : "POST";
    request.path = CONTROL_PREFIX + route;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.remoteAddress = QHostAddress(QHostAddress::LocalHost);
    return QJsonDocument::fromJson(d->control->handle(request).body).object();
}

void PennoraService::handle(const ServiceRequest &request, const ServiceResponse &response)
{
    // Tested before the log and the overrides, so control requests are neither recorded nor
    // answered by an override.
    if (request.path.startsWith(CONTROL_PREFIX)) {
        // Test hooks exist only when asked for, and only for this machine.
        if (!d->options.testHooks || !request.isLoopback()) {
            // The same reply as answer() gives for an unknown route.
            ServiceReply reply = ServiceReply::notFound();
            reply.httpStatus = 404;
            response.send(reply);
            return;
        }
        response.send(d->control->handle(request));
        return;
    }
    if (d->options.testHooks)
        d->requestLog.record(request);

    const std::optional<ReplyOverride> entry = d->overrides.take(request.path);
    if (!entry) {
        answer(request, response);
        return;
    }
    switch (entry->kind) {
    case ReplyOverride::Kind::Stall:
        // Entries that are no longer pending are dropped each time another request is stalled,
        // which keeps the list from growing with finished ones.
        d->stalled.removeIf([](const ServiceResponse &r) { return !r.isPending(); });
        d->stalled.append(response);
        qCInfo(lcService).noquote() << request.method << request.path << "stalled";
        return;
    case ReplyOverride::Kind::Literal:
        // The route's handler does not run, so a literal reply changes no state. The response is
        // captured by copy because the reference ends with this call, while the timer fires later.
        QTimer::singleShot(entry->delayMs, this, [response, entry] {
            response.send(ServiceReply::raw(entry->httpStatus, entry->body));
        });
        return;
    case ReplyOverride::Kind::Delay:
        // The handler runs after the wait, so the login check and the reply reflect the state at
        // that moment. The service may be stopped in between, hence the test of d before
        // delayEnded().
        d->overrides.delayStarted();
        QTimer::singleShot(entry->delayMs, this, [this, request, response] {
            answer(request, response);
            if (d)
                d->overrides.delayEnded();
        });
        return;
    case ReplyOverride::Kind::Mutate:
        // The handler runs for real and keeps its effects; only the reply's body is altered.
        answer(request, response, &*entry);
        return;
    }
}

// Resolves the login centrally: a handler of a Login route runs only with a user id above 0, and
// handlers of other routes get 0 even if the request carries a token.
void PennoraService::answer(const ServiceRequest &request, const ServiceResponse &response,
                            const ReplyOverride *mutation)
{
    if (!d)
        return;
    // Started here, so the logged time leaves out the wait of a Delay entry.
    QElapsedTimer timer;
    timer.start();
    ServiceReply reply;
    const ServiceRouter::Route *route = d->router.find(request.method, request.path);
    QByteArray file;
    // Comes before the route check, so a GET below "files/" is not passed to a route's handler.
    if (request.method == "GET" && request.path.startsWith(QLatin1String("files/"))) {
        // Uploaded pictures: plain downloads, no login (their names are digests).
        reply = d->files.get(request.path, &file) ? ServiceReply::raw(200, file, "image/jpeg")
                                                  : ServiceReply::notFound();
        if (file.isNull())
            reply.httpStatus = 404;
    } else if (!route) {
        reply = ServiceReply::notFound();
        reply.httpStatus = 404;
    } else {
        const qint64 userId = route->access == ServiceRouter::Access::Login
                                  ? d->sessions.userForToken(request.token())
                                  : 0;
        if (route->access == ServiceRouter::Access::Login && userId <= 0)
            reply = ServiceReply::notLoggedIn();
        else
            reply = route->handler(request, userId);
    }
    // Applies to refusals and 404 replies as well. Only the body changes, so the line logged below
    // still shows the status and code from before the mutation.
    if (mutation)
        reply.body = mutation->mutate(reply.body);
    response.send(reply);
    // Method, path, outcome and time only: never a header, a query or a body.
    qCInfo(lcService).noquote().nospace()
        << request.method << ' ' << request.path << ' ' << reply.httpStatus << " code "
        << reply.code << ' ' << timer.elapsed() << " ms";
}
