/*
 * Runs LastFMClient against an HTTP server inside the test and checks both ends: the form fields
 * the server recorded and the callbacks the caller received. Each test routes a canned XML reply,
 * makes the call with an Outcome to collect results, waits in the event loop until a callback
 * arrives, then reads the recorded request. The signature is computed a second time from the
 * received fields, so that encoding and signing are checked together. Server, HTTP client and
 * Last.fm client are shared by the tests, and init() resets their routes, requests and session.
 */
#include "LastFMClient.h"

#include "TestEnvironment.h"
#include "TestHTTPServer.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>

// Lets the types travel through addColumn and QFETCH as test data.
Q_DECLARE_METATYPE(test::Reply)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kKey = QStringLiteral("test-api-key");
const QString kSecret = QStringLiteral("test-shared-secret");

// The signature as Last.fm checks it: every field but api_sig, format and callback, sorted by
// name, names and values run together, then the secret; md5 in hex.
QString expectedSignature(const test::RecordedRequest &request)
{
    // Built from what arrived rather than from what the test passed in, so a field that was sent
    // but not signed shows up as a mismatch.
    QList<QPair<QString, QString>> fields;
    for (const auto &field : request.form) {
        if (field.first != u"api_sig" && field.first != u"format" && field.first != u"callback")
            fields.append(field);
    }
    // Pairs order by name first. For a sign-in that gives api_key, method, password, username, so
    // the text starts "api_keytest-api-keymethodauth.getMobileSession".
    std::sort(fields.begin(), fields.end());
    QByteArray text;
    for (const auto &field : fields)
        text += field.first.toUtf8() + field.second.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray(text + kSecret.toUtf8()), QCryptographicHash::Md5).toHex());
}

// Wraps a body as an XML reply; the status can differ from 200 to combine an error body with
// either kind of HTTP result.
test::Reply xml(const QByteArray &body, int status = 200)
{
    test::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/xml; charset=utf-8";
    return reply;
}

const QByteArray kSessionReply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"ok\"><session>"
                                 "<name>Listener</name><key>sess-KEY-1</key><subscriber>0</subscriber></session></lfm>";
// The message has line breaks and blanks around it on purpose: the failure rows expect it trimmed.
const QByteArray kRefusal = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"failed\">"
                            "<error code=\"4\">\n  Invalid username. Authentication Failed \n</error></lfm>";

// Collects what the callbacks deliver. Both of them raise the same counter, so calls == 1 means
// one callback in total, be it success or failure.
struct Outcome {
    std::optional<QVariantMap> result;
    std::optional<LastFMError> error;
    int calls = 0;
};

// The callback keeps a reference, so the Outcome must live until the request has finished; the
// tests wait for the call before they return.
LastFMClient::Success onSuccess(Outcome &outcome)
{
    return [&outcome](const QVariantMap &result) {
        outcome.result = result;
        ++outcome.calls;
    };
}

LastFMClient::Failure onFailure(Outcome &outcome)
{
    return [&outcome](const LastFMError &error) {
        outcome.error = error;
        ++outcome.calls;
    };
}

} // namespace

class TestLastFMClient : public QObject
{
    Q_OBJECT

    test::TestHTTPServer m_server;
    // Declared before m_client, which is constructed with it and is destroyed first.
    HTTPClient m_http;
    LastFMClient m_client{m_http};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // passwordNeedsTLS() changes this variable on the existing client and expects the next
        // call to follow it.
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
        m_client.setAPIKey(kKey);
        m_client.setAPISecret(kSecret);
    }

    // Runs before each test and each data row. Without the clearing, the checks for exactly one
    // request would count those of earlier tests.
    void init()
    {
        m_server.clearRequests();
        m_server.clearRoutes();
        m_client.setSession(std::nullopt);
    }

    // The mobile session: a signed POST that carries the password in its body only.
    void signInSendsASignedPOST()
    {
        m_server.route(QStringLiteral("/2.0/"), xml(kSessionReply));
        // Each odd character tests the form encoding: a bare & would split the field, a bare +
        // would decode to a blank, and the umlaut needs UTF-8.
        const QString password = QStringLiteral("pä ss&=word+1");
        test::LogCapture log;
        Outcome outcome;
        m_client.getSessionForUser(QStringLiteral("user name"), password, onSuccess(outcome), onFailure(outcome));
        QCOMPARE(outcome.calls, 0); // never before the call returns
        QTRY_COMPARE(outcome.calls, 1);

        QVERIFY(outcome.result);
        QCOMPARE(outcome.result->value(QStringLiteral("key")).toString(), QStringLiteral("sess-KEY-1"));
        QCOMPARE(outcome.result->value(QStringLiteral("name")).toString(), QStringLiteral("Listener"));
        QCOMPARE(m_client.session(), std::nullopt); // storing it is the caller's business

        const QList<test::RecordedRequest> requests = m_server.requestsTo(QStringLiteral("/2.0/"));
        QCOMPARE(requests.size(), 1);
        const test::RecordedRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        // Nothing may travel in the URL, where the password could end up in logs.
        QVERIFY(request.rawQuery.isEmpty());
        QCOMPARE(request.formValue(QStringLiteral("method")), QStringLiteral("auth.getMobileSession"));
        QCOMPARE(request.formValue(QStringLiteral("username")), QStringLiteral("user name"));
        QCOMPARE(request.formValue(QStringLiteral("password")), password);
        QCOMPARE(request.formValue(QStringLiteral("api_key")), kKey);
        QCOMPARE(request.formValue(QStringLiteral("api_sig")), expectedSignature(request));
        QVERIFY(!log.contains(password));
        QVERIFY(!log.contains(QStringLiteral("sess-KEY-1")));
    }

    // The code is Last.fm's own number when the body holds an error element, and an HTTPError
    // value when no usable answer came.
    void signInFailures_data()
    {
        QTest::addColumn<test::Reply>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description"); // empty: any readable text
        QTest::newRow("refused with 403") << xml(kRefusal, 403) << 4
                                          << QStringLiteral("Invalid username. Authentication Failed");
        // Last.fm's error element decides, not the HTTP status: code 4 is expected for 403 and 200
        // alike.
        QTest::newRow("refused with 200") << xml(kRefusal, 200) << 4
                                          << QStringLiteral("Invalid username. Authentication Failed");
        QTest::newRow("server error without body") << xml({}, 500) << int(HTTPError::BadServerResponse) << QString();
        QTest::newRow("not XML") << xml("{\"session\":{}}") << int(HTTPError::CannotDecodeContent) << QString();
        QTest::newRow("other XML") << xml("<html><body>ok</body></html>") << int(HTTPError::CannotDecodeContent)
                                   << QString();
    }

    void signInFailures()
    {
        QFETCH(test::Reply, reply);
        QFETCH(int, code);
        QFETCH(QString, description);
        m_server.route(QStringLiteral("/2.0/"), reply);
        Outcome outcome;
        m_client.getSessionForUser(QStringLiteral("u"), QStringLiteral("p"), onSuccess(outcome), onFailure(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        // Gives a second callback time to show itself before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, code);
        if (description.isEmpty())
            QVERIFY(!outcome.error->description.isEmpty());
        else
            QCOMPARE(outcome.error->description, description);
    }

    // A reply without a key still succeeds; the caller sees what is missing.
    void signInReplyWithoutKey()
    {
        m_server.route(QStringLiteral("/2.0/"),
                       xml("<lfm status=\"ok\"><session><name>Listener</name></session></lfm>"));
        // The client passes on what the reply held without judging it, so a caller must check for
        // the key itself.
        Outcome outcome;
        m_client.getSessionForUser(QStringLiteral("u"), QStringLiteral("p"), onSuccess(outcome), onFailure(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.result);
        QVERIFY(!outcome.result->contains(QStringLiteral("key")));
        QCOMPARE(outcome.result->value(QStringLiteral("name")).toString(), QStringLiteral("Listener"));
    }

    // The password never goes out without TLS, except to a local stand-in.
    void passwordNeedsTLS()
    {
        // Plain http to a host that is not local; names under .invalid never resolve, so no real
        // server could be reached.
        qputenv("ZARNIK_LASTFM_ENDPOINT", "http://last.fm.invalid");
        Outcome outcome;
        const HTTPOperationPtr operation =
                m_client.getSessionForUser(QStringLiteral("u"), QStringLiteral("p"), onSuccess(outcome), onFailure(outcome));
        // Put back before the first check, because a failing check returns at once and would leave
        // the later tests with the wrong endpoint.
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
        // No operation means that no request was started; the error still arrives later through
        // the event loop, as other results do.
        QVERIFY(!operation);
        QCOMPARE(outcome.calls, 0);
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, int(HTTPError::SecureConnectionFailed));
    }

    void scrobbleSendsTheTrack_data()
    {
        QTest::addColumn<std::optional<QString>>("album");
        // An empty optional stands for a track whose album is unknown.
        QTest::newRow("no album") << std::optional<QString>();
        QTest::newRow("album") << std::optional<QString>(QStringLiteral("Группа крови"));
    }

    void scrobbleSendsTheTrack()
    {
        QFETCH(std::optional<QString>, album);
        m_server.route(QStringLiteral("/2.0/"),
                       xml("<lfm status=\"ok\"><scrobbles accepted=\"1\" ignored=\"0\"><scrobble/></scrobbles></lfm>"));
        m_client.setSession(QStringLiteral("sk-secret-9"));
        test::LogCapture log;
        Outcome outcome;
        // The time has a fraction to show that it is cut off: 1700000000.75 is sent as 1700000000,
        // where rounding would give 1700000001.
        m_client.sendScrobbledTrack(QStringLiteral("Кукушка"), QStringLiteral("Кино & Цой"), album, 250.0,
                                    1700000000.75, onSuccess(outcome), onFailure(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.result);
        // "accepted" is an attribute in the reply's XML, so attributes reach the result map as
        // well as element texts.
        QCOMPARE(outcome.result->value(QStringLiteral("accepted")).toInt(), 1);

        const QList<test::RecordedRequest> requests = m_server.requestsTo(QStringLiteral("/2.0/"));
        QCOMPARE(requests.size(), 1);
        const test::RecordedRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QVERIFY(request.rawQuery.isEmpty());
        QCOMPARE(request.formValue(QStringLiteral("method")), QStringLiteral("track.scrobble"));
        QCOMPARE(request.formValue(QStringLiteral("track")), QStringLiteral("Кукушка"));
        QCOMPARE(request.formValue(QStringLiteral("artist")), QStringLiteral("Кино & Цой"));
        QCOMPARE(request.formValue(QStringLiteral("timestamp")), QStringLiteral("1700000000"));
        QCOMPARE(request.formValue(QStringLiteral("duration")), QStringLiteral("250"));
        QCOMPARE(request.formValue(QStringLiteral("sk")), QStringLiteral("sk-secret-9"));
        QCOMPARE(request.formValue(QStringLiteral("api_key")), kKey);
        // Looks for the field itself: without an album it must be left out, not sent empty.
        const bool hasAlbum = std::any_of(request.form.begin(), request.form.end(),
                                          [](const auto &field) { return field.first == u"album"; });
        QCOMPARE(hasAlbum, album.has_value());
        if (album)
            QCOMPARE(request.formValue(QStringLiteral("album")), *album);
        QCOMPARE(request.formValue(QStringLiteral("api_sig")), expectedSignature(request));
        QVERIFY(!log.contains(QStringLiteral("sk-secret-9")));
    }

    void scrobbleWithoutSessionSendsNothing()
    {
        // Routed although no request is expected, so that one sent by mistake would be answered
        // like any other.
        m_server.route(QStringLiteral("/2.0/"), xml("<lfm status=\"ok\"/>"));
        Outcome outcome;
        const HTTPOperationPtr operation = m_client.sendScrobbledTrack(
                QStringLiteral("t"), QStringLiteral("a"), std::nullopt, 1, 1, onSuccess(outcome), onFailure(outcome));
        QVERIFY(!operation);
        QCOMPARE(outcome.calls, 0);
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.error);
        // A request sent by mistake gets time to arrive before the count is taken.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void logoutForgetsTheSession()
    {
        // Both values are set first, so that finding them empty afterwards is the work of
        // logout().
        m_client.setSession(QStringLiteral("k"));
        m_client.setUsername(QStringLiteral("n"));
        m_client.logout();
        QCOMPARE(m_client.session(), std::nullopt);
        QCOMPARE(m_client.username(), std::nullopt);
        QCOMPARE(m_client.apiKey(), kKey); // the keys stay
    }
};

ZARNIK_TEST_MAIN(TestLastFMClient)
#include "tst_lastfmclient.moc"
