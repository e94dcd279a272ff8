// The HTTP client and the request helpers against the real local service over
// TLS with peer verification on: what arrives (forms, bodies, queries, headers
// and their order), how failures map, threads, the stall time-out and trust.

#include "core/constants.h"
#include "core/settingutil.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>

namespace {
// What a direct HttpClient call reported. The status starts at -1 because 0 is a real outcome: it
// stands for a request that got no HTTP answer.
struct Raw
{
    bool called = false;
    bool ok = false;
    QByteArray body;
    QString message;
    int status = -1;
};

// The callback keeps a reference, so the Raw must live until the reply has come. The braces fill
// the members by position, so their order in the struct must not change.
HttpCallback recordRaw(Raw &raw)
{
    return [&raw](bool ok, const QByteArray &body, const QString &message, int status) {
        raw = Raw{true, ok, body, message, status};
    };
}

// The same for the CloudUtil helpers, which hand over parsed JSON. There is no status member;
// tests that need it read "httpStatus" from the data.
struct Parsed
{
    bool called = false;
    QJsonValue data;
    bool ok = false;
    QString message;
};

// Assigns the whole struct, so nothing of an earlier reply remains. As with recordRaw, the target
// must outlive the request.
JsonCallback recordParsed(Parsed &parsed)
{
    return [&parsed](const QJsonValue &data, bool ok, const QString &message) {
        parsed = Parsed{true, data, ok, message};
    };
}

} // namespace

// Two layers are under test. Calls through CloudUtil take a relative path and report parsed JSON;
// calls on HttpClient take a full URL and report the raw body and status. Either way a test sends,
// waits until the recorder's "called" is set, and then checks the recorded result, the service's
// log or both. Tests that change global settings put them back before their first check on the
// outcome.
class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void requestForms_data();
    void requestForms();
    void headersArriveInKeyOrder();
    void pathWithItsOwnQuery();
    void failureMapping_data();
    void failureMapping();
    void closedPortFailsWithTheFixedText();
    void replyOfAPoolThreadArrivesOnTheGuiThread();
    void stalledReplyTimesOut();
    void untrustedServerIsRefused();
    void emptyCallbackStillReleasesTheReply();

private:
    ServiceFixture m_service;
};

void TestHttpClient::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
}

void TestHttpClient::init()
{
    // Several tests and all rows of requestForms use the same path, so lastRequest must not find
    // an entry from an earlier one.
    m_service.clearRequests();
}

void TestHttpClient::requestForms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<HttpParams>("params");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("contentType"); // empty: no such header

    const QString json = QStringLiteral("application/json;charset=UTF-8");
    const QString form = QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8");
    // Each value is there for a reason: separators, a space, "%" and Chinese text for the
    // encoding, Base64 with "+", "/" and "=", and JSON with quotes. The big number is 2^53 + 1,
    // which a double cannot hold; passed through one, it would arrive as 9007199254740992.
    const HttpParams tricky{
        {QStringLiteral("text"), QStringLiteral("a+b&c=d 中文 %/")},
        {QStringLiteral("b64"), QStringLiteral("QUJD+/8=")},
        {QStringLiteral("n"), 42},
        {QStringLiteral("big"), qint64(9007199254740993)},
        {QStringLiteral("yes"), true},
        {QStringLiteral("json"), QStringLiteral(R"({"a":[1,"x y"]})")},
    };
    QTest::newRow("form with params") << "form" << tricky << QByteArray() << "POST" << form;
    // With no parameters the post is not sent as a form: the content type changes to JSON and the
    // body is empty.
    QTest::newRow("form without params")
        << "form" << HttpParams() << QByteArray() << "POST" << json;
    QTest::newRow("raw Base64 body")
        << "body" << HttpParams() << QByteArray("QUJD+/8=") << "POST" << json;
    QTest::newRow("raw JSON body")
        << "body" << HttpParams() << QByteArray(R"({"email":"a@b.cn","noBind":true})") << "POST"
        << json;
    // A null QByteArray is still a valid post and carries the same content type as a filled one.
    QTest::newRow("null body") << "body" << HttpParams() << QByteArray() << "POST" << json;
    QTest::newRow("get with params") << "get" << tricky << QByteArray() << "GET" << QString();
    QTest::newRow("get without params")
        << "get" << HttpParams() << QByteArray() << "GET" << QString();
}

void TestHttpClient::requestForms()
{
    QFETCH(QString, kind);
    QFETCH(HttpParams, params);
    QFETCH(QByteArray, body);
    const QString path = QStringLiteral("test/forms");
    Parsed parsed;
    if (kind == QLatin1String("form"))
        CloudUtil::postForm(path, params, recordParsed(parsed));
    else if (kind == QLatin1String("body"))
        CloudUtil::postBody(path, body, recordParsed(parsed));
    else
        CloudUtil::get(path, params, recordParsed(parsed));
    // What the service answers is not checked here. That the callback ran means the exchange is
    // over, so the log can be read.
    QVERIFY(waitFor([&] { return parsed.called; }));

    const QJsonObject entry = lastRequest(m_service, path);
    QVERIFY2(!entry.isEmpty(), "the request did not reach the service");
    QTEST(entry.value(QStringLiteral("method")).toString(), "method");
    QFETCH(QString, contentType);
    // Presence is checked apart from the value, because a header that is missing and one that is
    // empty would otherwise look the same. A GET must have none at all.
    QCOMPARE(hasHeader(entry, QStringLiteral("Content-Type")), !contentType.isEmpty());
    QCOMPARE(headerValue(entry, QStringLiteral("Content-Type")), contentType);

    const QByteArray sentBody = entry.value(QStringLiteral("body")).toString().toUtf8();
    const QString query = entry.value(QStringLiteral("query")).toString();
    // A raw body must arrive byte for byte, so it is compared undecoded and the parameter checks
    // below do not apply.
    if (kind == QLatin1String("body")) {
        QCOMPARE(sentBody, body);
        QVERIFY(query.isEmpty());
        return;
    }
    // Parameters travel in the body of a form post and in the query of a GET.
    const QString encoded = kind == QLatin1String("form") ? QString::fromUtf8(sentBody) : query;
    if (kind == QLatin1String("get"))
        QVERIFY(sentBody.isEmpty());
    else
        QVERIFY(query.isEmpty());
    const QUrlQuery received(encoded);
    // The loop below looks only at the keys that were sent; the count is what catches an extra or
    // repeated item.
    QCOMPARE(received.queryItems().size(), params.size());
    // Runs parallel to the key list below: "n" is at index 2 there, so its expected text is "42".
    // A new parameter in the table needs an entry at the same place in both lists.
    const QStringList expected{QStringLiteral("a+b&c=d 中文 %/"),
                               QStringLiteral("QUJD+/8="),
                               QStringLiteral("42"),
                               QStringLiteral("9007199254740993"),
                               QStringLiteral("true"),
                               QStringLiteral(R"({"a":[1,"x y"]})")};
    const QStringList keys{QStringLiteral("text"), QStringLiteral("b64"), QStringLiteral("n"),
                           QStringLiteral("big"),  QStringLiteral("yes"), QStringLiteral("json")};
    for (const QString &key : params.keys()) {
        QCOMPARE(received.queryItemValue(key, QUrl::FullyDecoded), expected.at(keys.indexOf(key)));
    }
    // A plus in a value never arrives as a bare "+" (which a form reader takes for a space).
    if (!params.isEmpty())
        QVERIFY2(encoded.contains(QStringLiteral("%2B")), qPrintable(encoded));
}

void TestHttpClient::headersArriveInKeyOrder()
{
    // A known token, so that the header can be compared with a fixed value.
    CloudUtil::saveLogin(QStringLiteral("tok-order"), QJsonObject{{QStringLiteral("id"), 1}});
    Parsed parsed;
    CloudUtil::postForm(QStringLiteral("test/headers"), HttpParams{{QStringLiteral("x"), 1}},
                        HttpParams{{QStringLiteral("Extra"), QStringLiteral("e")},
                                   {QStringLiteral("equipment"), QStringLiteral("pad")}},
                        recordParsed(parsed));
    QVERIFY(waitFor([&] { return parsed.called; }));
    const QJsonObject entry = lastRequest(m_service, QStringLiteral("test/headers"));

    QStringList ours;
    const QStringList names{QStringLiteral("AppSign"),    QStringLiteral("Extra"),
                            QStringLiteral("appPkgName"), QStringLiteral("appVersion"),
                            QStringLiteral("equipment"),  QStringLiteral("token")};
    const QJsonArray headers = entry.value(QStringLiteral("headers")).toArray();
    for (const QJsonValue &header : headers) {
        // The log keeps each header as a pair of name and value. HTTP header names ignore case, so
        // they are matched that way and recorded in the spelling of the list above. Headers not in
        // that list are passed over, and one sent twice would be recorded twice and fail the
        // comparison.
        const QString name = header.toArray().at(0).toString();
        for (const QString &known : names) {
            if (name.compare(known, Qt::CaseInsensitive) == 0)
                ours.append(known);
        }
    }
    // Key order of the map: upper-case names before lower-case ones.
    QCOMPARE(ours, names);
    QCOMPARE(headerValue(entry, QStringLiteral("AppSign")), APP_SIGN);
    QCOMPARE(headerValue(entry, QStringLiteral("appPkgName")), QStringLiteral("com.pennora.write"));
    QCOMPARE(headerValue(entry, QStringLiteral("appVersion")), QStringLiteral("11100"));
    // An extra header replaces the common one of the same name.
    QCOMPARE(headerValue(entry, QStringLiteral("equipment")), QStringLiteral("pad"));
    QCOMPARE(headerValue(entry, QStringLiteral("token")),
             ServiceFixture::label(QStringLiteral("tok-order")));

    // Logged out: the header is there and empty.
    CloudUtil::saveLogin(QString(), QJsonObject());
    // Without the reset, "called" would still be true from the first request and the wait would
    // end at once.
    parsed = Parsed();
    CloudUtil::postBody(QStringLiteral("test/headers"), QByteArray(), recordParsed(parsed));
    QVERIFY(waitFor([&] { return parsed.called; }));
    const QJsonObject anonymous = lastRequest(m_service, QStringLiteral("test/headers"));
    // headerValue alone would not show whether the header was left out or sent empty.
    QVERIFY(hasHeader(anonymous, QStringLiteral("token")));
    QCOMPARE(headerValue(anonymous, QStringLiteral("token")), QString());
}

void TestHttpClient::pathWithItsOwnQuery()
{
    // With no parameters to add, the query in the path must go out as written, with nothing
    // appended. The log is searched by the path without its query.
    Parsed parsed;
    CloudUtil::get(QStringLiteral("push/appMsg/getAppMsg?name=window_version"), HttpParams(),
                   recordParsed(parsed));
    QVERIFY(waitFor([&] { return parsed.called; }));
    const QJsonObject entry = lastRequest(m_service, QStringLiteral("push/appMsg/getAppMsg"));
    QCOMPARE(entry.value(QStringLiteral("query")).toString(),
             QStringLiteral("name=window_version"));
    QVERIFY2(parsed.ok, qPrintable(parsed.message));
}

void TestHttpClient::failureMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    // An error status with a readable envelope passes on the service's own message, so the user
    // sees its reason and not the general text.
    QTest::newRow("500 with envelope")
        << 500 << QStringLiteral(R"({"success":false,"message":"维护中，稍后再试"})") << false
        << QStringLiteral("维护中，稍后再试");
    // No message can be read from this body, so the fixed text takes its place.
    QTest::newRow("500 plain text")
        << 500 << QStringLiteral("oops") << false << HttpClient::unreachableMessage();
    // An empty message counts as none; otherwise the user would be shown a blank error.
    QTest::newRow("500 empty message")
        << 500 << QStringLiteral(R"({"message":""})") << false << HttpClient::unreachableMessage();
    QTest::newRow("200 plain text") << 200 << QStringLiteral("just text") << true << QString();
    // This layer judges by the HTTP status alone and does not look into a 200 body. The refusal is
    // left to the code that parses the envelope.
    QTest::newRow("200 refusal is still HTTP success")
        << 200 << QStringLiteral(R"({"success":false,"message":"no"})") << true << QString();
}

void TestHttpClient::failureMapping()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("test/failure")},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("body"), body}});
    Raw raw;
    // HttpClient knows nothing of the service's base address, so it is put in front by hand.
    HttpClient::instance()->get(m_service.baseUrl() + QStringLiteral("test/failure"), HttpParams(),
                                recordRaw(raw));
    QVERIFY(waitFor([&] { return raw.called; }));
    QTEST(raw.ok, "ok");
    // The body is handed over even when the call failed, so a caller can still read the envelope
    // of an error.
    QCOMPARE(raw.body, body.toUtf8());
    QTEST(raw.message, "message");
    QCOMPARE(raw.status, status);
}

void TestHttpClient::closedPortFailsWithTheFixedText()
{
    // Listening without a port number lets the system choose a free one. Once the probe is closed
    // nothing listens there, so the connection is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Raw raw;
    HttpClient::instance()->post(QStringLiteral("https://127.0.0.1:%1/acl/login/token").arg(port),
                                 QByteArray(), recordRaw(raw));
    QVERIFY(waitFor([&] { return raw.called; }));
    QVERIFY(!raw.ok);
    QVERIFY(raw.body.isEmpty());
    QCOMPARE(raw.message, HttpClient::unreachableMessage());
    // Zero means that no HTTP answer came at all, unlike the 500 rows above, where the service did
    // reply.
    QCOMPARE(raw.status, 0);
}

void TestHttpClient::replyOfAPoolThreadArrivesOnTheGuiThread()
{
    QThread *callbackThread = nullptr;
    QThread *requestThread = nullptr;
    bool called = false;
    // The locals are captured by reference and stay alive because this function remains in waitFor
    // until the callback has set "called".
    QThreadPool::globalInstance()->start([&]() {
        requestThread = QThread::currentThread();
        CloudUtil::postBody(QStringLiteral("acl/login/token"), QByteArray(),
                            [&](const QJsonValue &, bool, const QString &) {
                                callbackThread = QThread::currentThread();
                                called = true;
                            });
    });
    QVERIFY(waitFor([&] { return called; }));
    // Shows that the request really began on another thread; otherwise the check below would prove
    // nothing.
    QVERIFY(requestThread && requestThread != qApp->thread());
    // Callers may touch widgets in their callback, which Qt permits only on the GUI thread.
    QCOMPARE(callbackThread, qApp->thread());
}

void TestHttpClient::stalledReplyTimesOut()
{
    // The time-out is global to the client, so it is put back before the first check: a failing
    // QVERIFY returns at once and would leave 1500 ms in force for later tests.
    const int previous = HttpClient::transferTimeout();
    HttpClient::setTransferTimeout(1500);
    m_service.control(QStringLiteral("stall-once"),
                      {{QStringLiteral("path"), QStringLiteral("acl/login/token")}});
    Parsed parsed;
    QElapsedTimer timer;
    timer.start();
    CloudUtil::postBody(QStringLiteral("acl/login/token"), QByteArray(), recordParsed(parsed));
    // The limit of 20000 ms is far above the time-out of 1500, so only a request that never ends
    // can reach it.
    const bool answered = waitFor([&] { return parsed.called; }, 20000);
    HttpClient::setTransferTimeout(previous);
    QVERIFY2(answered, "a stalled request never finished");
    // Shows that the request really waited and did not fail at once. The bound is below 1500 to
    // leave room for an imprecise timer.
    QVERIFY(timer.elapsed() >= 1000);
    QVERIFY(!parsed.ok);
    QCOMPARE(parsed.message, HttpClient::unreachableMessage());
    // toInt(-1) separates a missing "httpStatus" from one that is really 0.
    QCOMPARE(parsed.data.toObject().value(QStringLiteral("httpStatus")).toInt(-1), 0);

    // The next request on the same path is answered as usual.
    parsed = Parsed();
    CloudUtil::postBody(QStringLiteral("acl/login/token"), QByteArray(), recordParsed(parsed));
    QVERIFY(waitFor([&] { return parsed.called; }));
    QCOMPARE(parsed.data.toObject().value(QStringLiteral("httpStatus")).toInt(), 200);
}

void TestHttpClient::untrustedServerIsRefused()
{
    // Without the test CA the service's certificate is not trusted: verification is on.
    const QString caFile = m_service.caFile();
    // Clearing the setting takes effect on the next request, without a new client or a restart.
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("extraCaFile"), QString());
    Raw raw;
    HttpClient::instance()->get(m_service.baseUrl() + QStringLiteral("test/tls"), HttpParams(),
                                recordRaw(raw));
    const bool answered = waitFor([&] { return raw.called; });
    // Put back before any check can leave the function, since without the CA every later call to
    // the service would be refused.
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("extraCaFile"), caFile);
    QVERIFY(answered);
    QVERIFY(!raw.ok);
    QCOMPARE(raw.status, 0);
    QCOMPARE(raw.message, HttpClient::unreachableMessage());
    // The refusal comes during the TLS handshake, before any HTTP is sent, so neither path nor
    // headers reach the server.
    QVERIFY(lastRequest(m_service, QStringLiteral("test/tls")).isEmpty());

    // Trusted again: the connection refused under the old trust is not reused.
    raw = Raw();
    HttpClient::instance()->get(m_service.baseUrl() + QStringLiteral("test/tls"), HttpParams(),
                                recordRaw(raw));
    QVERIFY(waitFor([&] { return raw.called; }));
    // Any HTTP status would show that the connection is accepted again. The service has no such
    // path and answers 404.
    QCOMPARE(raw.status, 404);
    QVERIFY(!lastRequest(m_service, QStringLiteral("test/tls")).isEmpty());
}

void TestHttpClient::emptyCallbackStillReleasesTheReply()
{
    HttpClient::instance()->get(m_service.baseUrl() + QStringLiteral("test/empty"), HttpParams(),
                                HttpCallback());
    // There is no callback to wait for, so the log is what tells that the request went out.
    QVERIFY(
        waitFor([&] { return !lastRequest(m_service, QStringLiteral("test/empty")).isEmpty(); }));
    // Replies are children of the network manager until they are released.
    auto *manager = HttpClient::instance()->findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    // Polled as well, because the log can show the request before its reply has finished and been
    // released. A reply that was kept would make the wait run out.
    QVERIFY(waitFor([&] { return manager->findChildren<QNetworkReply *>().isEmpty(); }));
}

// As the test class lives in this source file, its moc output has to be included after it.
PN_TEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
