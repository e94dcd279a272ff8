// The service's API frame: envelope, request forms, request log, control
// routes, reply overrides, and the user and app-record routes. Everything
// goes over HTTPS with the test CA and peer verification on.
#include "core/settingutil.h"
#include "service/servicerequest.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QtTest>

namespace {

// Collects what the program logs while it lives.
class LogCapture
{
public:
    // The Qt message handler is a plain function pointer with no user data, so the buffer and the
    // saved handler are static. The static list outlives each instance, hence the clear. Let one
    // capture end before the next begins: a nested one would save this class's own handler as the
    // previous one, and the original could then not be restored.
    LogCapture()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts the earlier handler back, so messages reach their usual output again. Tying this to the
    // destructor also covers a failed QVERIFY, which returns from the test early.
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    QString text() const { return s_lines.join(QLatin1Char('\n')); }

private:
    // Keeps the bare message text and passes nothing on, so what is logged during a capture does
    // not appear in the test output. Level and category are dropped, so checks on text() cannot
    // tell which category a line came from.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestServiceApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void envelopeShapes();
    void clientSettingsPointAtService();
    void headerLookup_data();
    void headerLookup();
    void formAndQueryArriveIntact();
    void requestLogKeepsOrderAndHidesSecrets();
    void serviceLogHoldsNoSecrets();
    void controlRoutesNeedTestHooks();
    void controlRoutesOnlyFromLoopback();
    void stallOnceHoldsOneReply();
    void replyOnceAndDelay();
    void appMsg();
    void userInfoShowsPrivateKeysOnlyToTheUser();

private:
    // One service runs for the whole class. Users, app records and settings changed by one test
    // are still there in the next; init() clears the request log alone. A test that changes a
    // shared record should therefore put it back, as appMsg() does.
    ServiceFixture m_service;
};

// Runs once before the tests. If a check fails here, QtTest skips the test functions, so none of
// them has to handle a service that did not start.
void TestServiceApi::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_service.apiPort() > 0);
    QVERIFY(m_service.noticePort() > 0);
    QVERIFY(m_service.pkPort() > 0);
}

// QtTest calls this before each test function and each data row. Tests that compare the size of
// the request log with an exact number, such as 2, depend on starting from an empty log.
void TestServiceApi::init()
{
    m_service.clearRequests();
}

void TestServiceApi::envelopeShapes()
{
    HttpsProbe probe(m_service);
    // QJsonObject::keys() returns the names sorted, so this list has to stay in alphabetical
    // order. Comparing whole lists also makes an additional key in the envelope fail the test, not
    // just a missing one.
    const QStringList keys{QStringLiteral("code"), QStringLiteral("data"),
                           QStringLiteral("message"), QStringLiteral("success")};

    const ProbeReply ok = probe.get(QStringLiteral("push/appMsg/getAppMsg?name=window_version"));
    QCOMPARE(ok.error, QNetworkReply::NoError);
    QCOMPARE(ok.httpStatus, 200);
    QCOMPARE(ok.envelope().keys(), keys);
    // Comparing with a QJsonValue demands a real JSON boolean; a 1 or the string "true" would not
    // be equal.
    QCOMPARE(ok.envelope().value(QStringLiteral("success")), QJsonValue(true));
    QVERIFY(ok.data().isObject());

    // A refusal is HTTP 200 with success false, a message and a code.
    const ProbeReply refused = probe.postEmpty(QStringLiteral("acl/login/token"));
    QCOMPARE(refused.httpStatus, 200);
    QCOMPARE(refused.envelope().keys(), keys);
    QCOMPARE(refused.envelope().value(QStringLiteral("success")), QJsonValue(false));
    // No token was passed to postEmpty(), so the session check refuses. The 401 stands in the
    // envelope's code, while the HTTP status checked above remains 200; a client has to look at
    // the envelope to notice the refusal.
    QCOMPARE(refused.code(), 401);
    QCOMPARE(refused.message(), QStringLiteral("登录已失效，请重新登录"));

    // An unknown path, or a known path with another method, is an HTTP 404 with an envelope.
    for (const ProbeReply &missing : {probe.postEmpty(QStringLiteral("acl/login/nothing")),
                                      probe.get(QStringLiteral("acl/login/email"))}) {
        // The second entry is a GET on acl/login/email, a path the login tests reach with POST.
        // Here both the HTTP status and the envelope code are 404, unlike the refusal above, where
        // the two differ.
        QCOMPARE(missing.httpStatus, 404);
        QCOMPARE(missing.code(), 404);
        QVERIFY(!missing.success());
        QVERIFY(!missing.message().isEmpty());
    }
}

// Checks that starting the fixture has written the client's own settings, so that code reading
// Cloud/apiHost and Cloud/extraCaFile reaches this service. The second half shows that the CA
// entry really matters.
void TestServiceApi::clientSettingsPointAtService()
{
    // The setting holds host and port without a scheme, and the port is the one the running
    // fixture reports, not a fixed number.
    QCOMPARE(SettingUtil::value(QStringLiteral("Cloud"), QStringLiteral("apiHost")).toString(),
             QStringLiteral("127.0.0.1:%1").arg(m_service.apiPort()));
    const QString ca =
        SettingUtil::value(QStringLiteral("Cloud"), QStringLiteral("extraCaFile")).toString();
    QCOMPARE(ca, m_service.caFile());
    // QSslCertificate::fromPath() gives an empty list for a missing or unreadable file, so a size
    // of 1 proves that the CA file exists and parses.
    QCOMPARE(QSslCertificate::fromPath(ca).size(), 1);

    // Without the CA the service is not trusted: verification really is on.
    QNetworkAccessManager manager;
    // This request goes out without the fixture's clientTls() configuration, so it is checked
    // against the default trust store, which does not hold the test CA.
    QNetworkReply *reply = manager.get(QNetworkRequest(
        QUrl(m_service.baseUrl() + QStringLiteral("push/appMsg/getAppMsg?name=window_version"))));
    // The spy is set up before the event loop runs again, so the finished signal cannot slip by
    // before wait() starts listening. The 10 seconds are an upper limit, not a delay.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // The caller has to delete the reply. A direct delete is fine here because wait() has returned
    // and no slot of the reply is running.
    delete reply;
}

// Supplies the rows for headerLookup(), which QtTest runs once for each. The value column is the
// expected result, and an empty array stands for "not found".
void TestServiceApi::headerLookup_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("exact") << QByteArray("appPkgName") << QByteArray("com.pennora.write");
    QTest::newRow("lower") << QByteArray("apppkgname") << QByteArray("com.pennora.write");
    QTest::newRow("upper") << QByteArray("TOKEN") << QByteArray("t1");
    // Both EQUIPMENT and equipment match when case is ignored. The expected "windows" belongs to
    // EQUIPMENT, which comes first in the list, although the second entry has exactly the spelling
    // asked for.
    QTest::newRow("first of two") << QByteArray("equipment") << QByteArray("windows");
    QTest::newRow("missing") << QByteArray("appVersion") << QByteArray();
    // "tok" is the start of "Token", so a lookup that compared just the length of the asked name
    // would wrongly return "t1".
    QTest::newRow("prefix is not a match") << QByteArray("tok") << QByteArray();
}

void TestServiceApi::headerLookup()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    ServiceRequest request;
    // The order of this list is part of the test: swapping the last two entries would change the
    // result of the "first of two" row to "mac".
    request.headers = {{"AppPkgName", "com.pennora.write"},
                       {"Token", "t1"},
                       {"EQUIPMENT", "windows"},
                       {"equipment", "mac"}};
    QCOMPARE(request.header(name), value);
}

// Works in two halves. First the raw bytes are sent and compared with the request log, then the
// same bytes are given to hand-built ServiceRequest objects to check the decoding. A failure thus
// shows whether transport or parsing is at fault.
void TestServiceApi::formAndQueryArriveIntact()
{
    HttpsProbe probe(m_service);
    // Encoded as the client encodes: every reserved character percent-encoded.
    const QString text = QStringLiteral("a+b=c&d 第一章/?%");
    // The text becomes UTF-8 and then percent escapes, starting "a%2Bb%3Dc%26d%20%E7%AC%AC". Since
    // "&" and "=" inside the value are escaped, they cannot be taken for separators between
    // parameters.
    const QByteArray encoded = QUrl::toPercentEncoding(text);
    // The raw field deliberately carries an unescaped space and plus sign, so that the decoding
    // check below covers input that was not fully encoded.
    const QByteArray form = "text=" + encoded + "&n=12&flag=true&raw=x y+z";
    probe.post(QStringLiteral("acl/login/logoffUser"), form,
               "application/x-www-form-urlencoded;charset=UTF-8", {});
    probe.get(QStringLiteral("user/action/userInfo?userId=7&text=") + QString::fromLatin1(encoded));

    const QJsonArray log = m_service.requests();
    // The replies to the two requests are not looked at: they need not succeed for this test. What
    // counts is that both were logged, in the order sent.
    QCOMPARE(log.size(), 2);
    const QJsonObject post = log.at(0).toObject();
    QCOMPARE(post.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(post.value(QStringLiteral("path")).toString(), QStringLiteral("acl/login/logoffUser"));
    // The body is compared in its encoded form, so the log must keep it as received instead of
    // decoding and rebuilding it.
    QCOMPARE(post.value(QStringLiteral("body")).toString().toUtf8(), form);
    const QJsonObject get = log.at(1).toObject();
    QCOMPARE(get.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    // The logged query starts after the question mark and still has its percent escapes.
    QCOMPARE(get.value(QStringLiteral("query")).toString().toUtf8(), "userId=7&text=" + encoded);

    // The routes' decoding gives back the values as sent; "+" is a plus, not a space.
    ServiceRequest formRequest;
    formRequest.method = "POST";
    formRequest.headers = {{"Content-Type", "application/x-www-form-urlencoded;charset=UTF-8"}};
    formRequest.body = form;
    QCOMPARE(formRequest.param(QStringLiteral("text")), text);
    QCOMPARE(formRequest.param(QStringLiteral("n")), QStringLiteral("12"));
    QCOMPARE(formRequest.param(QStringLiteral("raw")), QStringLiteral("x y+z"));
    QVERIFY(formRequest.param(QStringLiteral("absent")).isNull());
    ServiceRequest query;
    query.method = "GET";
    // The query is taken from the log, not from the test's own string, so this check covers the
    // whole way from the sent URL to the decoded value.
    query.rawQuery = get.value(QStringLiteral("query")).toString();
    QCOMPARE(query.param(QStringLiteral("text")), text);
    QCOMPARE(query.param(QStringLiteral("userId")), QStringLiteral("7"));
    // A JSON body is not read as form parameters.
    formRequest.headers = {{"content-type", "application/json;charset=UTF-8"}};
    // The body still contains "text=", and just the content type has changed. The header name is
    // now in lower case too, so the type must be found whatever its case.
    QVERIFY(!formRequest.hasParam(QStringLiteral("text")));
}

// The log has to be exact enough to check the client's headers and their order, yet must not
// contain a password digest or token in readable form. Secrets are replaced by a label that the
// test can compute for itself.
void TestServiceApi::requestLogKeepsOrderAndHidesSecrets()
{
    HttpsProbe probe(m_service);
    const QString digest = QStringLiteral("E10ADC3949BA59ABBE56E057F20F883E");
    // The reply does not matter here; the request is sent for what it leaves in the log. The
    // header names mix upper and lower case on purpose, so any change of their spelling would
    // show.
    probe.post(QStringLiteral("acl/login/email"),
               QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b.cn")},
                                         {QStringLiteral("password"), digest}})
                   .toJson(QJsonDocument::Compact),
               "application/json;charset=UTF-8",
               {{"AppSign", "0123"},
                {"appPkgName", "com.pennora.write"},
                {"appVersion", "11100"},
                {"equipment", "windows"},
                {"token", "secret-token"}});
    probe.post(QStringLiteral("acl/login/token"), QByteArray(), "application/json;charset=UTF-8",
               {{"token", ""}});

    const QJsonArray log = m_service.requests();
    QCOMPARE(log.size(), 2);
    const QJsonObject login = log.at(0).toObject();
    QStringList names;
    QString token;
    // Each logged header is a pair of name and value. An array of pairs keeps order and
    // duplicates, which a JSON object would lose.
    for (const QJsonValue &h : login.value(QStringLiteral("headers")).toArray()) {
        const QString name = h.toArray().at(0).toString();
        // Leaves out headers that the HTTP stack adds by itself. AppSign needs its own comparison
        // because startsWith("app") is case-sensitive and would miss its capital A. The case is
        // ignored there so that a respelled name still enters the list and fails the exact
        // comparison below.
        if (name.compare(QLatin1String("AppSign"), Qt::CaseInsensitive) == 0 ||
            name.startsWith(QLatin1String("app")) || name == QLatin1String("equipment") ||
            name == QLatin1String("token"))
            names.append(name);
        if (name == QLatin1String("token"))
            token = h.toArray().at(1).toString();
    }
    // Names as sent, in the order sent.
    QCOMPARE(names, (QStringList{QStringLiteral("AppSign"), QStringLiteral("appPkgName"),
                                 QStringLiteral("appVersion"), QStringLiteral("equipment"),
                                 QStringLiteral("token")}));
    // label() gives the same result for the same secret, so a test can tell which token was sent
    // without the log containing it.
    QCOMPARE(token, ServiceFixture::label(QStringLiteral("secret-token")));
    // The body is logged as a string, so it has to be parsed a second time before its fields can
    // be compared.
    const QJsonObject body =
        QJsonDocument::fromJson(login.value(QStringLiteral("body")).toString().toUtf8()).object();
    // Hiding works field by field: the email in the same body stays readable while the password
    // becomes a label.
    QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.cn"));
    QCOMPARE(body.value(QStringLiteral("password")).toString(), ServiceFixture::label(digest));
    // Searches the whole serialised log, so a copy of the secret in a field that this test does
    // not know about would be found too.
    QVERIFY(!QJsonDocument(log).toJson().contains(digest.toUtf8()));
    QVERIFY(!QJsonDocument(log).toJson().contains("secret-token"));

    // An empty token stays visibly empty.
    const QJsonObject second = log.at(1).toObject();
    // Without this flag a log that lacks the token header would pass, because the comparison
    // inside the loop would then not run at all.
    bool sawToken = false;
    for (const QJsonValue &h : second.value(QStringLiteral("headers")).toArray()) {
        if (h.toArray().at(0).toString() == QLatin1String("token")) {
            sawToken = true;
            // The empty value is kept as it is, not turned into a label, so a client that sends an
            // empty token can be told from one that sends a real one.
            QCOMPARE(h.toArray().at(1).toString(), QString());
        }
    }
    QVERIFY(sawToken);

    m_service.clearRequests();
    QCOMPARE(m_service.requests().size(), 0);
}

// Sends a good login, a token login, a login with a wrong digest and a request for an email code
// while capturing the program's log. Afterwards it searches the captured text for each secret
// those requests involved.
void TestServiceApi::serviceLogHoldsNoSecrets()
{
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("log@b.cn")},
                              {QStringLiteral("password"), QStringLiteral("secret1")}});
    QVERIFY(user.value(QStringLiteral("id")).toInteger() > 0);
    const QString digest = QStringLiteral("5F4DCC3B5AA765D61D8327DEB882CF99"); // some other digest
    HttpsProbe probe(m_service);
    // Debug messages of this category are turned on so that the search covers the detailed output
    // as well.
    QLoggingCategory::setFilterRules(QStringLiteral("pennora.service.debug=true"));
    QString token;
    QString text;
    {
        // The inner block limits the capture to the four requests. The control call that fetches
        // the email code below happens after it, so it cannot add the code to the captured text.
        LogCapture capture;
        // The user was created with the plain password, while the login sends its MD5 digest as
        // upper-case hex. The success check confirms that the token searched for later belongs to
        // a real session.
        const ProbeReply login = probe.postJson(
            QStringLiteral("acl/login/email"),
            {{QStringLiteral("email"), QStringLiteral("log@b.cn")},
             {QStringLiteral("password"),
              QString::fromLatin1(QCryptographicHash::hash("secret1", QCryptographicHash::Md5)
                                      .toHex()
                                      .toUpper())}});
        QVERIFY(login.success());
        token = login.data().toObject().value(QStringLiteral("token")).toString();
        QVERIFY(probe.postEmpty(QStringLiteral("acl/login/token"), token).success());
        // This login is refused and its reply ignored. It is here because a failure path may log
        // other details than a successful one.
        probe.postJson(QStringLiteral("acl/login/email"),
                       {{QStringLiteral("email"), QStringLiteral("log@b.cn")},
                        {QStringLiteral("password"), digest}});
        probe.postJson(QStringLiteral("acl/login/sendEmailCode"),
                       {{QStringLiteral("email"), QStringLiteral("new@b.cn")},
                        {QStringLiteral("noBind"), true}});
        // Copied out while the capture is alive; text() needs the object, which is gone after the
        // closing brace.
        text = capture.text();
    }
    QLoggingCategory::setFilterRules(QString());
    // The code is made by the service and not returned in the reply used here, so the test asks a
    // control route for it in order to know what to search for.
    const QString code = m_service
                             .control(QStringLiteral("email-code"),
                                      {{QStringLiteral("email"), QStringLiteral("new@b.cn")}})
                             .value(QStringLiteral("data"))
                             .toObject()
                             .value(QStringLiteral("code"))
                             .toString();
    QCOMPARE(code.size(), 6);
    // Guards the negative checks below: an empty capture would contain no secret either and would
    // pass without proving anything.
    QVERIFY2(text.contains(QLatin1String("acl/login/email")),
             qPrintable(text)); // requests are logged
    // contains() is true for an empty string, so an empty token would make the next check fail
    // with a misleading cause. This one reports it directly.
    QVERIFY(!token.isEmpty());
    QVERIFY(!text.contains(token));
    QVERIFY(!text.contains(digest));
    QVERIFY(!text.contains(code));
    QVERIFY(!text.contains(QLatin1String("new@b.cn")));
}

void TestServiceApi::controlRoutesNeedTestHooks()
{
    ServiceFixture plain;
    // The first argument turns the test hooks off. A separate fixture is needed because the shared
    // one runs with them on.
    QVERIFY2(plain.start(false), qPrintable(plain.errorString()));
    HttpsProbe probe(plain);
    const ProbeReply requests = probe.get(QStringLiteral("__test/requests"));
    QCOMPARE(requests.httpStatus, 404);
    QVERIFY(!requests.success());
    const ProbeReply user = probe.postJson(QStringLiteral("__test/user"),
                                           {{QStringLiteral("email"), QStringLiteral("x@y.cn")}});
    QCOMPARE(user.httpStatus, 404);
    // With the hooks off, the fixture's own helper returns an empty object, so a test that forgets
    // them sees no success flag instead of stale data.
    QVERIFY(plain.control(QStringLiteral("requests")).isEmpty());
    // The API itself is there.
    QVERIFY(probe.get(QStringLiteral("push/appMsg/getAppMsg?name=window_version")).success());

    // With hooks, the same route answers.
    QVERIFY(HttpsProbe(m_service).get(QStringLiteral("__test/requests")).success());
}

void TestServiceApi::controlRoutesOnlyFromLoopback()
{
    QHostAddress outside;
    // Takes the first address outside loopback. IPv6 addresses are passed over; the URL pattern
    // below has no brackets, which an IPv6 literal would need.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) {
            outside = address;
            break;
        }
    }
    if (outside.isNull())
        QSKIP("this machine has no address besides loopback");
    ServiceFixture open;
    // Hooks are on here, so the 404 below cannot come from missing hooks. The service listens on
    // the chosen address, and a connection to it arrives from a peer that is not loopback.
    QVERIFY2(open.start(true, outside), qPrintable(open.errorString()));
    HttpsProbe probe(open);
    const QString base =
        QStringLiteral("https://%1:%2/").arg(outside.toString()).arg(open.apiPort());
    // The certificate names localhost; verification stays on against that name.
    const ProbeReply api =
        probe.getFrom(base + QStringLiteral("push/appMsg/getAppMsg?name=window_version"),
                      QStringLiteral("localhost"));
    // Shows first that the service answers on this address. Without this, a control request that
    // failed for a network reason could be mistaken for the rule under test.
    QVERIFY2(api.success(), api.body.constData());
    const ProbeReply control =
        probe.getFrom(base + QStringLiteral("__test/requests"), QStringLiteral("localhost"));
    QCOMPARE(control.httpStatus, 404);
    QVERIFY(!control.success());
}

// Arms a stall for one path, lets a client run into its own time-out, and then checks that the
// next request for that path is answered normally.
void TestServiceApi::stallOnceHoldsOneReply()
{
    HttpsProbe probe(m_service);
    QVERIFY(m_service
                .control(QStringLiteral("stall-once"),
                         {{QStringLiteral("path"), QStringLiteral("push/appMsg/getAppMsg")}})
                .value(QStringLiteral("success"))
                .toBool());
    QElapsedTimer timer;
    timer.start();
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(m_service.baseUrl() + QStringLiteral("push/appMsg/getAppMsg?name=window_version")));
    // Without the test CA this request would end in a handshake error and never get as far as the
    // stall.
    request.setSslConfiguration(m_service.clientTls());
    // Qt aborts the transfer after 700 ms and reports it as OperationCanceledError, the value
    // expected below.
    request.setTransferTimeout(700);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError); // the transfer time-out
    // The lower bound shows that the client really waited and was not turned away at once. It lies
    // 100 ms under the time-out to leave room for coarse timers.
    QVERIFY(timer.elapsed() >= 600);
    QVERIFY(reply->readAll().isEmpty());
    delete reply;
    // Only once: the next request is answered, and both arrived.
    QVERIFY(probe.get(QStringLiteral("push/appMsg/getAppMsg?name=window_version")).success());
    // The stalled request is logged although it got no reply. init() emptied the log, so the count
    // is these two, and the control call is not among them.
    QCOMPARE(m_service.requests().size(), 2);
}

void TestServiceApi::replyOnceAndDelay()
{
    HttpsProbe probe(m_service);
    const QString path = QStringLiteral("acl/login/getScanLoginCode");
    // With a status and a body given, the service sends exactly these in place of its envelope, so
    // a client can be tested against replies the routes would not produce themselves.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), path},
                       {QStringLiteral("status"), 500},
                       {QStringLiteral("body"), QStringLiteral("{\"message\":\"维护中\"}")}});
    const ProbeReply literal = probe.postEmpty(path);
    QCOMPARE(literal.httpStatus, 500);
    QCOMPARE(literal.error, QNetworkReply::InternalServerError);
    QCOMPARE(literal.body, QStringLiteral("{\"message\":\"维护中\"}").toUtf8());

    // Without a body the route's ordinary reply is sent, just later. The leading slash is added on
    // purpose: the override must match the same path with or without it.
    m_service.control(
        QStringLiteral("reply-once"),
        {{QStringLiteral("path"), QStringLiteral("/") + path}, {QStringLiteral("delayMs"), 400}});
    QElapsedTimer timer;
    timer.start();
    const ProbeReply delayed = probe.postEmpty(path);
    // The timer starts before the request, so connection time can only add to the result. The 20
    // ms below the requested 400 allow for timer rounding.
    QVERIFY(timer.elapsed() >= 380); // never early, however loaded the machine
    QVERIFY(delayed.success());      // the ordinary reply, late
    QVERIFY(!delayed.data().toString().isEmpty());
    // Answered: no delayed reply is held any more.
    QCOMPARE(m_service.control(QStringLiteral("held"))
                 .value(QStringLiteral("data"))
                 .toObject()
                 .value(QStringLiteral("delayed"))
                 .toInt(-1),
             0);

    // A delayed literal is used up by the one request it answers: the next
    // one gets the ordinary reply again.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), path},
                       {QStringLiteral("delayMs"), 50},
                       {QStringLiteral("body"), QStringLiteral("{\"message\":\"稍后\"}")}});
    QCOMPARE(probe.postEmpty(path).body, QStringLiteral("{\"message\":\"稍后\"}").toUtf8());
    // Sent right after the delayed literal; a second use of the override would bring back its body
    // instead of an envelope with success and data.
    const ProbeReply after = probe.postEmpty(path);
    QVERIFY(after.success());
    QVERIFY(!after.data().toString().isEmpty());
}

void TestServiceApi::appMsg()
{
    HttpsProbe probe(m_service);
    const ProbeReply first = probe.get(QStringLiteral("push/appMsg/getAppMsg?name=window_version"));
    const QJsonObject record = first.data().toObject();
    QCOMPARE(record.value(QStringLiteral("name")).toString(), QStringLiteral("window_version"));
    // Compared as a QJsonValue, so the version must be the JSON string "11100". The number 11100
    // would fail.
    QCOMPARE(record.value(QStringLiteral("value")), QJsonValue(QStringLiteral("11100")));
    QVERIFY(record.value(QStringLiteral("id")).toInteger() > 0);
    QVERIFY(record.contains(QStringLiteral("addText")));
    QVERIFY(record.contains(QStringLiteral("addText2")));

    // Changes the record through a control route, and the next request must already show it. The
    // markup in addText has to come back unchanged, not escaped.
    m_service.control(QStringLiteral("app-msg"),
                      {{QStringLiteral("name"), QStringLiteral("window_version")},
                       {QStringLiteral("value"), QStringLiteral("11101")},
                       {QStringLiteral("addText"), QStringLiteral("<b>新</b>")},
                       {QStringLiteral("addText2"), QStringLiteral("https://example.org/d")}});
    const QJsonObject updated =
        probe.get(QStringLiteral("push/appMsg/getAppMsg?name=window_version")).data().toObject();
    QCOMPARE(updated.value(QStringLiteral("value")).toString(), QStringLiteral("11101"));
    QCOMPARE(updated.value(QStringLiteral("addText")).toString(), QStringLiteral("<b>新</b>"));
    // Puts the version back, because the fixture is shared and the record would otherwise keep
    // 11101 after this test.
    m_service.control(QStringLiteral("app-msg"),
                      {{QStringLiteral("name"), QStringLiteral("window_version")},
                       {QStringLiteral("value"), QStringLiteral("11100")}});

    // Two different refusals: a name that has no record gives 404, while leaving the name out
    // altogether gives 400.
    QCOMPARE(probe.get(QStringLiteral("push/appMsg/getAppMsg?name=nothing")).code(), 404);
    QCOMPARE(probe.get(QStringLiteral("push/appMsg/getAppMsg")).code(), 400);
}

// Two users are created but just the first is logged in. The same token then asks for both
// records, so any difference in the keys comes from whose record it is.
void TestServiceApi::userInfoShowsPrivateKeysOnlyToTheUser()
{
    const QJsonObject me =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("me@b.cn")},
                              {QStringLiteral("name"), QStringLiteral("我")},
                              {QStringLiteral("coinCount"), 12},
                              {QStringLiteral("login"), true}});
    const QJsonObject other =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("other@b.cn")},
                              {QStringLiteral("name"), QStringLiteral("他")},
                              {QStringLiteral("QQ"), QStringLiteral("123")},
                              {QStringLiteral("coinCount"), 99},
                              {QStringLiteral("bindQQ"), true}});
    const QString token = me.value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    HttpsProbe probe(m_service);

    const QJsonObject mine = probe
                                 .get(QStringLiteral("user/action/userInfo?userId=%1")
                                          .arg(me.value(QStringLiteral("id")).toInteger()),
                                      token)
                                 .data()
                                 .toObject();
    QCOMPARE(mine.value(QStringLiteral("name")).toString(), QStringLiteral("我"));
    QCOMPARE(mine.value(QStringLiteral("coinCount")).toInteger(), 12);
    QCOMPARE(mine.value(QStringLiteral("bindEmail")).toString(), QStringLiteral("me@b.cn"));
    // 10485760 is 10 * 1024 * 1024, so the capacity is given in bytes.
    QCOMPARE(mine.value(QStringLiteral("maxCapacity")).toInteger(), 10485760);
    QVERIFY(mine.contains(QStringLiteral("usedCapacity")));
    // Even the user's own record leaves out the session token.
    QVERIFY(!mine.contains(QStringLiteral("token")));

    const ProbeReply theirs = probe.get(QStringLiteral("user/action/userInfo?userId=%1")
                                            .arg(other.value(QStringLiteral("id")).toInteger()),
                                        token);
    QVERIFY(theirs.success());
    const QJsonObject record = theirs.data().toObject();
    // The id, name and QQ checks show that the other user's record really arrived, so the missing
    // keys below are not just the result of an empty object.
    QCOMPARE(record.value(QStringLiteral("id")).toInteger(),
             other.value(QStringLiteral("id")).toInteger());
    QCOMPARE(record.value(QStringLiteral("name")).toString(), QStringLiteral("他"));
    QCOMPARE(record.value(QStringLiteral("QQ")).toString(), QStringLiteral("123"));
    // The other user was created with coinCount 99 and bindQQ true, so those keys are absent
    // because they are withheld, not because there was nothing to show. The key is passed as the
    // message so that a failure names it.
    for (const char *key : {"bindEmail", "bindQQ", "coinCount", "tokenCoinCount", "maxCapacity",
                            "usedCapacity", "banned", "bannedMsg", "token"})
        QVERIFY2(!record.contains(QLatin1String(key)), key);

    QCOMPARE(probe.get(QStringLiteral("user/action/userInfo?userId=999999"), token).code(), 404);
    QCOMPARE(probe.get(QStringLiteral("user/action/userInfo?userId=x"), token).code(), 400);
    // Without a valid token the answer is 401. An absent and an invented token are treated alike,
    // and neither case says anything about whether user 1 exists.
    QCOMPARE(probe.get(QStringLiteral("user/action/userInfo?userId=1")).code(), 401);
    QCOMPARE(probe.get(QStringLiteral("user/action/userInfo?userId=1"), QStringLiteral("made-up"))
                 .code(),
             401);
}

// The Q_OBJECT class is defined in this source file and not in a header, so the moc include has to
// follow it here for its meta-object code to be built.
PN_TEST_GUILESS_MAIN(TestServiceApi)
#include "tst_serviceapi.moc"
