/*
 * Checks the scripted HTTP server against two clients: QNetworkAccessManager for ordinary traffic,
 * and a raw TCP socket for partial, malformed or hand-framed requests. A typical test starts a
 * server of its own, sets routes, sends requests and then compares both what the client received
 * and what the server recorded. The server answers on another thread, while the waits here spin
 * the main thread's event loop, which the network access manager needs to make progress. Several
 * tests end with an ordinary request, to prove that the server still works after the failure they
 * provoked.
 */
#include "TestEnvironment.h"
#include "TestHTTPServer.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;
using Pairs = QList<QPair<QString, QString>>;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Lets the mode travel through QTest's data columns, which hold their values as meta types.
Q_DECLARE_METATYPE(test::Reply::Mode)

namespace {

// Spins the event loop until the reply ends, for at most 10 s. True means only that it finished;
// an error counts as finished too, so callers check error() or the status themselves.
bool finish(QNetworkReply *reply)
{
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
}

// Gives 0 when no status line ever arrived, since the attribute is then an invalid variant.
int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A client that speaks bytes, for what QNetworkAccessManager would never send.
class RawClient
{
public:
    // Blocks until the connection stands or 5 s have passed. A failure is not reported here, so
    // tests check isConnected() first.
    explicit RawClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Pushes the bytes out now, without the event loop, so that the caller may wait, abort or
        // close right afterwards.
        m_socket.waitForBytesWritten(5000);
    }
    // Everything the server sent until it closed the connection; false when it never closed.
    bool readUntilClosed(QByteArray &received)
    {
        // Reads on each poll and appends to what the caller's buffer already holds. The wait
        // handles events, which is how the socket learns of new data and of the close.
        const bool closed = QTest::qWaitFor([&] {
            received += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        }, 5000);
        // Takes what is still buffered, so that after a timeout the caller also has everything
        // that came.
        received += m_socket.readAll();
        return closed;
    }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

} // namespace

// QTest runs each slot once per row of its _data partner, with init() before and cleanup() after
// each row. Every row thus starts with a new network access manager, and no pooled connection from
// one server is carried over to the next test.
class TestHTTPServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_nam = std::make_unique<QNetworkAccessManager>();
        // Keeps a proxy configured for the application or the system from taking the loopback
        // requests.
        m_nam->setProxy(QNetworkProxy::NoProxy);
    }
    // Replies are children of the manager, so this deletes those the test left behind, also when
    // an assertion ended it early.
    void cleanup() { m_nam.reset(); }

    void routedReplies_data();
    void routedReplies();
    void recordsQuery_data();
    void recordsQuery();
    void recordsForm_data();
    void recordsForm();
    void delayedReplyComesAfterALaterRequest();
    void failingReplies_data();
    void failingReplies();
    void clientAbortsWhileServerWaits_data();
    void clientAbortsWhileServerWaits();
    void stallMidBodySendsPartAndHolds();
    void unannouncedLengthEndsWithClose();
    void keepAliveCarriesSeveralRequests();
    void chunkedRequestBody();
    void malformedRequestsGet400_data();
    void malformedRequestsGet400();
    void clientVanishingMidRequest_data();
    void clientVanishingMidRequest();
    void destructorClosesOpenConnections();
    void fallbackAnswersWhatNoRouteDoes();
    void listensOnAGivenPort();

private:
    QNetworkReply *send(const QByteArray &verb, const QUrl &url, const QByteArray &body = {},
                        const Headers &headers = {})
    {
        QNetworkRequest request(url);
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        // A GET with a body cannot go through get(), which takes none, so it is sent as a custom
        // request like the other verbs.
        if (verb == "GET" && body.isEmpty())
            return m_nam->get(request);
        return m_nam->sendCustomRequest(request, verb, body);
    }
    QNetworkReply *get(const QUrl &url) { return send("GET", url); }

    std::unique_ptr<QNetworkAccessManager> m_nam;
};

void TestHTTPServerTest::routedReplies_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("recordedPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    // An empty value means that the header must be absent or empty, because rawHeader() returns an
    // empty array for a header that is not there.
    QTest::addColumn<QByteArray>("retryAfter");

    const QByteArray json = "application/json; charset=utf-8";
    const QByteArray text = "text/plain; charset=utf-8";
    QTest::newRow("json") << "/method/audio.search" << "/method/audio.search" << 200
                          << QByteArray(R"({"response":{"count":0}})") << json << QByteArray();
    QTest::newRow("text with status") << "/created" << "/created" << 201 << QByteArray("made") << text
                                      << QByteArray();
    QTest::newRow("error with extra header") << "/fails" << "/fails" << 500 << QByteArray(R"({"error":1})")
                                             << json << QByteArray("7");
    // The route is "/created"; "?x=1" must neither prevent the match nor appear in the recorded
    // path.
    QTest::newRow("query is not part of the route") << "/created?x=1" << "/created" << 201
                                                    << QByteArray("made") << text << QByteArray();
    QTest::newRow("handler") << "/echo?say=hi" << "/echo" << 200 << QByteArray("hi") << text << QByteArray();
    // The empty content type expects a 404 that carries no such header.
    QTest::newRow("unknown path") << "/nowhere" << "/nowhere" << 404 << QByteArray() << QByteArray()
                                  << QByteArray();
    // A route matches the whole path: "/method/audio.search" must not answer for what lies beneath
    // it.
    QTest::newRow("longer path than a route") << "/method/audio.search/more" << "/method/audio.search/more"
                                              << 404 << QByteArray() << QByteArray() << QByteArray();
}

void TestHTTPServerTest::routedReplies()
{
    QFETCH(QString, target);
    QFETCH(QString, recordedPath);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, retryAfter);

    TestHTTPServer server;
    QVERIFY(server.isListening());
    server.route(QStringLiteral("/method/audio.search"), Reply::json(R"({"response":{"count":0}})"));
    server.route(QStringLiteral("/created"), Reply::text("made", 201));
    Reply failing = Reply::json(R"({"error":1})", 500);
    failing.headers = {{"Retry-After", "7"}};
    server.route(QStringLiteral("/fails"), failing);
    // Atomic because the handler writes it on the server's thread while the test reads it on the
    // main thread.
    std::atomic<QThread *> handlerThread = nullptr;
    server.route(QStringLiteral("/echo"), [&handlerThread](const RecordedRequest &request) {
        handlerThread = QThread::currentThread();
        return Reply::text(request.queryValue(QStringLiteral("say")).toUtf8());
    });

    QNetworkReply *reply = get(server.url(target));
    QVERIFY(finish(reply));
    QCOMPARE(statusOf(reply), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(reply->rawHeader("Content-Type"), contentType);
    QCOMPARE(reply->rawHeader("Retry-After"), retryAfter);
    QCOMPARE(server.requestCount(), 1);
    // Holds for the 404 rows too: a request is recorded whether or not a route exists for it.
    QCOMPARE(server.requests().constFirst().path, recordedPath);
    // Only this row runs the handler. It must have run, and on a thread other than the test's.
    if (recordedPath == QLatin1String("/echo")) {
        QVERIFY(handlerThread.load() != nullptr);
        QVERIFY(handlerThread.load() != QThread::currentThread());
    }
}

void TestHTTPServerTest::recordsQuery_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<Pairs>("query");

    // The query must be split before it is decoded. Decoding first would turn %26 into a delimiter
    // and cut "AC/DC & Queen" in two.
    QTest::newRow("encoded delimiters")
            << "/method/audio.search?q=AC%2FDC%20%26%20Queen&sort=2" << "/method/audio.search"
            << QByteArray("q=AC%2FDC%20%26%20Queen&sort=2")
            << Pairs{{QStringLiteral("q"), QStringLiteral("AC/DC & Queen")}, {QStringLiteral("sort"), QStringLiteral("2")}};
    // With the key q twice, queryValue("q") must give the first value, "a+b".
    QTest::newRow("plus stays plus, repeated keys in order")
            << "/s?q=a+b&q=c" << "/s" << QByteArray("q=a+b&q=c")
            << Pairs{{QStringLiteral("q"), QStringLiteral("a+b")}, {QStringLiteral("q"), QStringLiteral("c")}};
    QTest::newRow("utf-8") << "/s?q=%D0%9A%D0%B8%D0%BD%D0%BE" << "/s" << QByteArray("q=%D0%9A%D0%B8%D0%BD%D0%BE")
                           << Pairs{{QStringLiteral("q"), QStringLiteral("Кино")}};
    // A key without "=" and a key with nothing after it give the same pair. QString() here
    // compares equal to an empty string; the null check in the test is what tells an empty value
    // from an absent key.
    QTest::newRow("keys without values") << "/s?flag&empty=" << "/s" << QByteArray("flag&empty=")
                                         << Pairs{{QStringLiteral("flag"), QString()}, {QStringLiteral("empty"), QString()}};
    QTest::newRow("no query") << "/s" << "/s" << QByteArray() << Pairs{};
    // Percent codes in the path are decoded as well: %20 becomes a space and %2B a plus.
    QTest::newRow("encoded path") << "/files/a%20b%2Bc" << "/files/a b+c" << QByteArray() << Pairs{};
}

void TestHTTPServerTest::recordsQuery()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFETCH(QByteArray, rawQuery);
    QFETCH(Pairs, query);

    TestHTTPServer server;
    QNetworkReply *reply = get(server.url(target));
    QVERIFY(finish(reply));
    // No route is set, so 404 is the expected answer; the recording is what this test is about.
    QCOMPARE(statusOf(reply), 404);

    const QList<RecordedRequest> recorded = server.requestsTo(path);
    QCOMPARE(recorded.size(), 1);
    const RecordedRequest &request = recorded.constFirst();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.rawQuery, rawQuery);
    QCOMPARE(request.query, query);
    for (const auto &pair : query) {
        QVERIFY(request.hasQueryKey(pair.first));
        // A key that was sent never gives null, even with an empty value. Null is kept for absent
        // keys, as the last line checks.
        QVERIFY(!request.queryValue(pair.first).isNull());
    }
    if (!query.isEmpty())
        QCOMPARE(request.queryValue(query.constFirst().first), query.constFirst().second);
    QVERIFY(!request.hasQueryKey(QStringLiteral("absent")));
    QVERIFY(request.queryValue(QStringLiteral("absent")).isNull());
}

void TestHTTPServerTest::recordsForm_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Pairs>("form");

    const QByteArray formType = "application/x-www-form-urlencoded";
    // In a form body "+" means a space, unlike in the query, where it stays a plus.
    QTest::newRow("form") << formType << QByteArray("artist=AC%2FDC+%26+Queen&title=Highway+to+Hell&empty=")
                          << Pairs{{QStringLiteral("artist"), QStringLiteral("AC/DC & Queen")},
                                   {QStringLiteral("title"), QStringLiteral("Highway to Hell")},
                                   {QStringLiteral("empty"), QString()}};
    // Plus signs must become spaces before percent decoding, so that "1%2B1" gives "1+1" and not
    // "1 1". The charset parameter must not keep the body from being taken for a form.
    QTest::newRow("encoded plus, utf-8, charset parameter")
            << QByteArray("application/x-www-form-urlencoded; charset=UTF-8")
            << QByteArray("q=1%2B1&name=%D0%9A%D0%B8%D0%BD%D0%BE")
            << Pairs{{QStringLiteral("q"), QStringLiteral("1+1")}, {QStringLiteral("name"), QStringLiteral("Кино")}};
    // The body contains "=" and "+", yet must not be parsed, because the content type decides. It
    // is still recorded as raw bytes.
    QTest::newRow("not a form") << QByteArray("application/json") << QByteArray(R"({"a":"b+c=d"})") << Pairs{};
    const int size = 300000; // arrives in several reads
    QTest::newRow("large form") << formType << QByteArray("data=" + QByteArray(size, 'x'))
                                << Pairs{{QStringLiteral("data"), QString(size, u'x')}};
}

void TestHTTPServerTest::recordsForm()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(Pairs, form);

    TestHTTPServer server;
    server.route(QStringLiteral("/token"), Reply::json("{}"));
    QNetworkReply *reply = send("POST", server.url(QStringLiteral("/token")), body, {{"Content-Type", contentType}});
    QVERIFY(finish(reply));
    QCOMPARE(statusOf(reply), 200);

    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, body);
    // The odd capitals here and the small letters below check that header lookup ignores case.
    QCOMPARE(request.header("CONTENT-TYPE"), contentType);
    QCOMPARE(request.header("content-length"), QByteArray::number(body.size()));
    QCOMPARE(request.form, form);
    if (!form.isEmpty())
        QCOMPARE(request.formValue(form.constFirst().first), form.constFirst().second);
    QVERIFY(request.formValue(QStringLiteral("absent")).isNull());
}

// Shows that a delay holds back only its own reply. The fast request is sent second but must
// finish first, well within the 500 ms that the slow one waits.
void TestHTTPServerTest::delayedReplyComesAfterALaterRequest()
{
    TestHTTPServer server;
    Reply slow = Reply::text("slow");
    slow.delayMs = 500;
    server.route(QStringLiteral("/slow"), slow);
    server.route(QStringLiteral("/fast"), Reply::text("fast"));

    QStringList finished;
    QNetworkReply *slowReply = get(server.url(QStringLiteral("/slow")));
    connect(slowReply, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("slow"); });
    // Makes sure the slow request has reached the server before the fast one is sent; otherwise
    // the finishing order would prove nothing.
    QVERIFY(server.waitForRequests(1));
    QNetworkReply *fastReply = get(server.url(QStringLiteral("/fast")));
    connect(fastReply, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("fast"); });

    QVERIFY(finish(slowReply));
    QVERIFY(finish(fastReply));
    // The order comes from the finished signals, not from the order of the two waits above.
    QCOMPARE(finished, QStringList({QStringLiteral("fast"), QStringLiteral("slow")}));
    QCOMPARE(slowReply->readAll(), QByteArray("slow"));
    QCOMPARE(statusOf(slowReply), 200);
}

void TestHTTPServerTest::failingReplies_data()
{
    QTest::addColumn<Reply::Mode>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("received");

    // The header announces all 10000 bytes, but only the first 1000 arrive before the connection
    // closes.
    QTest::newRow("truncate") << Reply::Mode::Truncate << 200 << qint64(10000) << qint64(1000);
    // Nothing at all is sent, so there is no status and no length, and both read as 0.
    QTest::newRow("close") << Reply::Mode::Close << 0 << qint64(0) << qint64(0);
}

void TestHTTPServerTest::failingReplies()
{
    QFETCH(Reply::Mode, mode);
    QFETCH(int, status);
    QFETCH(qint64, announced);
    QFETCH(qint64, received);

    TestHTTPServer server;
    Reply failing = Reply::text(QByteArray(10000, 'a'));
    failing.mode = mode;
    // Has no effect in the Close row, where no body is sent.
    failing.truncateAfter = 1000;
    server.route(QStringLiteral("/fail"), failing);
    server.route(QStringLiteral("/ok"), Reply::text("fine"));

    QNetworkReply *reply = get(server.url(QStringLiteral("/fail")));
    QVERIFY(finish(reply));
    // Both modes look the same to the client: the connection ended before the answer was complete.
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(statusOf(reply), status);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), announced);
    QCOMPARE(qint64(reply->readAll().size()), received);
    // Asks for at least one request rather than exactly one, so that a client that tries again
    // after the close does not fail the test.
    QVERIFY(!server.requestsTo(QStringLiteral("/fail")).isEmpty());

    // A connection the server cut short must not disturb the requests that follow.
    QNetworkReply *next = get(server.url(QStringLiteral("/ok")));
    QVERIFY(finish(next));
    QCOMPARE(next->error(), QNetworkReply::NoError);
    QCOMPARE(next->readAll(), QByteArray("fine"));
}

void TestHTTPServerTest::clientAbortsWhileServerWaits_data()
{
    QTest::addColumn<Reply::Mode>("mode");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("delay") << Reply::Mode::Normal << 300;
    QTest::newRow("stall") << Reply::Mode::Stall << 0;
}

// The client leaves while its answer is still due, either behind a timer or held back for good.
// The server must cope with the vanished connection and go on answering others.
void TestHTTPServerTest::clientAbortsWhileServerWaits()
{
    QFETCH(Reply::Mode, mode);
    QFETCH(int, delayMs);

    TestHTTPServer server;
    Reply waiting = Reply::text("late");
    waiting.mode = mode;
    waiting.delayMs = delayMs;
    server.route(QStringLiteral("/wait"), waiting);
    // Same delay, started later: by the time it is answered, the aborted one's timer has fired.
    Reply after = Reply::text("after");
    after.delayMs = delayMs;
    server.route(QStringLiteral("/after"), after);

    QNetworkReply *reply = get(server.url(QStringLiteral("/wait")));
    // Aborting any earlier could cancel the request before the server has seen it, and nothing
    // would then be waiting.
    QVERIFY(server.waitForRequests(1));
    reply->abort();
    // abort() ends the reply at once, so no wait is needed before reading the error.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);

    QNetworkReply *next = get(server.url(QStringLiteral("/after")));
    QVERIFY(finish(next));
    QCOMPARE(next->error(), QNetworkReply::NoError);
    QCOMPARE(next->readAll(), QByteArray("after"));
    // The aborted request stays on record, because recording happens before the answer.
    QCOMPARE(server.requestCount(), 2);
}

// Uses the raw client so that the bytes can be counted while the connection is still open.
void TestHTTPServerTest::stallMidBodySendsPartAndHolds()
{
    TestHTTPServer server;
    Reply partial = Reply::text(QByteArray(10000, 'a'));
    partial.mode = Reply::Mode::StallMidBody;
    partial.truncateAfter = 1000;
    server.route(QStringLiteral("/partial"), partial);

    RawClient client(server.port());
    QVERIFY(client.isConnected());
    client.send("GET /partial HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray received;
    // Counts the bytes after the blank line that ends the headers; the 4 is the length of
    // "\r\n\r\n". It gives -1 until that line has arrived, so the headers alone never satisfy the
    // wait below.
    const auto bodySize = [&] {
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end < 0 ? qsizetype(-1) : received.size() - end - 4;
    };
    QVERIFY(QTest::qWaitFor([&] {
        received += client.socket().readAll();
        return bodySize() >= 1000;
    }, 5000));
    // The whole length is announced although a tenth of it is sent, so a client goes on waiting
    // for the other 9000 bytes.
    QVERIFY(received.contains("Content-Length: 10000\r\n"));
    QTest::qWait(100); // neither more bytes nor a close may follow
    received += client.socket().readAll();
    QCOMPARE(bodySize(), qsizetype(1000));
    QVERIFY(client.isConnected());
}

// Without a Content-Length only the close marks the end of the body, so the client must see a
// complete reply and no error.
void TestHTTPServerTest::unannouncedLengthEndsWithClose()
{
    TestHTTPServer server;
    Reply unannounced = Reply::text(QByteArray(5000, 'b'));
    unannounced.announceLength = false;
    server.route(QStringLiteral("/open"), unannounced);

    QNetworkReply *reply = get(server.url(QStringLiteral("/open")));
    QVERIFY(finish(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(!reply->hasRawHeader("Content-Length"));
    // The header tells the client beforehand that the close is meant, and that the connection
    // cannot be used again.
    QCOMPARE(reply->rawHeader("Connection"), QByteArray("close"));
    QCOMPARE(reply->readAll(), QByteArray(5000, 'b'));
}

// Sends three verbs one after another over one connection, then has the client ask for a close and
// checks that the next request opens another.
void TestHTTPServerTest::keepAliveCarriesSeveralRequests()
{
    TestHTTPServer server;
    server.route(QStringLiteral("/a"), Reply::json("1"));
    server.route(QStringLiteral("/b"), Reply::json("2"));
    server.route(QStringLiteral("/c"), Reply::json("3"));

    const QList<QPair<QByteArray, QString>> calls = {
        {"GET", QStringLiteral("/a")}, {"POST", QStringLiteral("/b")}, {"PUT", QStringLiteral("/c")}};
    for (const auto &call : calls) {
        // The GET gets an empty body, so that send() uses the plain get(); the other two carry
        // "x=1".
        QNetworkReply *reply = send(call.first, server.url(call.second), call.first == "GET" ? QByteArray() : "x=1",
                                    {{"Content-Type", "application/x-www-form-urlencoded"}});
        // Each reply must finish before the next request goes out. Otherwise the manager could
        // open a second connection and the numbers below would differ.
        QVERIFY(finish(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->rawHeader("Connection"), QByteArray("keep-alive"));
    }
    QList<RecordedRequest> recorded = server.requests();
    QCOMPARE(recorded.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(recorded.at(i).method, calls.at(i).first);
        QCOMPARE(recorded.at(i).path, calls.at(i).second);
        QCOMPARE(recorded.at(i).connectionNumber, recorded.constFirst().connectionNumber);
    }
    QCOMPARE(recorded.at(1).formValue(QStringLiteral("x")), QStringLiteral("1"));

    // A client that asks to close gets its answer, then a fresh connection serves the next one.
    QNetworkReply *closing = send("GET", server.url(QStringLiteral("/a")), {}, {{"Connection", "close"}});
    QVERIFY(finish(closing));
    QCOMPARE(closing->error(), QNetworkReply::NoError);
    QCOMPARE(closing->rawHeader("Connection"), QByteArray("close"));
    QNetworkReply *after = get(server.url(QStringLiteral("/b")));
    QVERIFY(finish(after));
    QCOMPARE(after->readAll(), QByteArray("2"));
    // requests() returned a list by value, so it must be fetched again to contain the two later
    // calls.
    recorded = server.requests();
    QCOMPARE(recorded.size(), 5);
    // The request that asks for the close is the fourth and still travels on the first connection.
    // Only the fifth gets a new one.
    QCOMPARE(recorded.at(3).connectionNumber, recorded.constFirst().connectionNumber);
    QVERIFY(recorded.at(4).connectionNumber != recorded.at(3).connectionNumber);
}

// Sends a chunked body in tiny pieces and then a second request on the same socket. The second
// works only if the server consumed the first exactly, including its last chunk and trailer.
void TestHTTPServerTest::chunkedRequestBody()
{
    TestHTTPServer server;
    server.route(QStringLiteral("/upload"), Reply::text("ok"));

    RawClient client(server.port());
    QVERIFY(client.isConnected());
    // The sizes are hexadecimal: 5 bytes "a=1&b", then 3 bytes "=2&", where ";name=value" is an
    // extension to be ignored. Chunk 0 ends the body and a trailer header follows. Joined, the
    // body is "a=1&b=2&"; the chunk border falls inside the second pair.
    const QByteArray request = "POST /upload?x=1 HTTP/1.1\r\n"
                               "Host: 127.0.0.1\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Transfer-Encoding: chunked\r\n"
                               "\r\n"
                               "5\r\na=1&b\r\n"
                               "3;name=value\r\n=2&\r\n"
                               "0\r\n"
                               "X-Trailer: t\r\n"
                               "\r\n";
    // In small pieces, so that the server sees partial requests.
    for (qsizetype i = 0; i < request.size(); i += 7) {
        // Seven bytes at a time cut through header lines, chunk sizes and line ends alike.
        client.send(request.mid(i, 7));
        // The short pause lets the server's thread read one piece before the next arrives.
        QTest::qWait(1);
    }
    QByteArray answer;
    // The connection stays open, so its close cannot mark the end here; the body "ok" does.
    QVERIFY(QTest::qWaitFor([&] {
        answer += client.socket().readAll();
        return answer.endsWith("ok");
    }, 5000));
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
    QVERIFY(answer.contains("\r\nContent-Length: 2\r\n"));
    QVERIFY(answer.contains("\r\nConnection: keep-alive\r\n"));

    // The same connection goes on after the body and its trailer.
    client.send("GET /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    answer.clear();
    // This time the request asks for a close, so reading until then gives the whole second answer.
    QVERIFY(client.readUntilClosed(answer));
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
    QVERIFY(answer.contains("\r\nConnection: close\r\n"));

    const QList<RecordedRequest> recorded = server.requests();
    QCOMPARE(recorded.size(), 2);
    QCOMPARE(recorded.at(0).rawQuery, QByteArray("x=1"));
    QCOMPARE(recorded.at(0).body, QByteArray("a=1&b=2&"));
    // The "&" at the end of the body must not add an empty third pair.
    QCOMPARE(recorded.at(0).form, (Pairs{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
    QCOMPARE(recorded.at(1).method, QByteArray("GET"));
    QCOMPARE(recorded.at(1).connectionNumber, recorded.at(0).connectionNumber);
}

// Raw bytes that a proper client would not send. Each row breaks the syntax in one place, so that
// a failing row names the rule that was not enforced.
void TestHTTPServerTest::malformedRequestsGet400_data()
{
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("not a request line") << QByteArray("HELLO\r\n\r\n");
    QTest::newRow("unknown version") << QByteArray("GET / HTTP/9.9\r\n\r\n");
    QTest::newRow("target not a path") << QByteArray("GET foo HTTP/1.1\r\n\r\n");
    QTest::newRow("extra words") << QByteArray("GET / x HTTP/1.1\r\n\r\n");
    QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n");
    // The line that starts with a space continues the header above it, a form the server is
    // expected to refuse.
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n");
    QTest::newRow("content length not a number") << QByteArray("POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n");
    // Two different lengths leave it unclear where the body ends, so the request must be refused
    // although one of them fits "ab".
    QTest::newRow("conflicting content lengths")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab");
    QTest::newRow("bad chunk size") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    // The chunk announces 2 bytes but holds 3: after "ab" a line end is due, and "c" stands there
    // instead.
    QTest::newRow("chunk longer than announced")
            << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n");
    QTest::newRow("unknown transfer coding") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n");
    // The syntax is correct; only the size of the 70000-byte header value must bring the refusal.
    QTest::newRow("headers too large")
            << QByteArray("GET / HTTP/1.1\r\nX-Big: " + QByteArray(70000, 'b') + "\r\n\r\n");
}

void TestHTTPServerTest::malformedRequestsGet400()
{
    QFETCH(QByteArray, request);

    TestHTTPServer server;
    {
        RawClient client(server.port());
        QVERIFY(client.isConnected());
        client.send(request);
        QByteArray answer;
        // After a 400 the server must also close, since it can no longer tell where a next request
        // would begin.
        QVERIFY(client.readUntilClosed(answer));
        QVERIFY2(answer.startsWith("HTTP/1.1 400 Bad Request\r\n"), answer.left(200).constData());
    }
    // Malformed requests are answered but not recorded. The valid one below then brings the count
    // to exactly 1.
    QCOMPARE(server.requestCount(), 0);

    QNetworkReply *next = get(server.url(QStringLiteral("/next")));
    QVERIFY(finish(next));
    QCOMPARE(statusOf(next), 404);
    QCOMPARE(server.requestCount(), 1);
}

// Each row stops at another stage of reading a request, and the flag chooses between an orderly
// close and an abrupt one.
void TestHTTPServerTest::clientVanishingMidRequest_data()
{
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<bool>("reset");

    QTest::newRow("inside the request line, closed") << QByteArray("GET /x HT") << false;
    QTest::newRow("inside the headers, reset") << QByteArray("GET /x HTTP/1.1\r\nHost: 127") << true;
    // Announces 100 bytes and sends 3.
    QTest::newRow("inside the body, closed")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc") << false;
    // The chunk size "10" is hexadecimal, so 16 bytes are due and 3 arrive.
    QTest::newRow("inside a chunk, reset")
            << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc") << true;
}

void TestHTTPServerTest::clientVanishingMidRequest()
{
    QFETCH(QByteArray, partial);
    QFETCH(bool, reset);

    TestHTTPServer server;
    server.route(QStringLiteral("/x"), Reply::text("x"));
    {
        RawClient client(server.port());
        QVERIFY(client.isConnected());
        client.send(partial);
        if (reset) {
            // Drops the connection at once, without the orderly shutdown of the other branch.
            client.socket().abort();
        } else {
            client.socket().disconnectFromHost();
            // The state is tested first because the disconnect may already be complete, and
            // waitForDisconnected() returns false on a socket that is not connected.
            QVERIFY(client.socket().state() == QAbstractSocket::UnconnectedState
                    || client.socket().waitForDisconnected(5000));
        }
    }

    QNetworkReply *next = get(server.url(QStringLiteral("/x")));
    QVERIFY(finish(next));
    QCOMPARE(next->readAll(), QByteArray("x"));
    // Only the complete request counts; the one cut off leaves no record. The method check matters
    // for the POST rows, where it shows which of the two was recorded.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().constFirst().method, QByteArray("GET"));
}

void TestHTTPServerTest::destructorClosesOpenConnections()
{
    // Held by pointer so that the server can be destroyed in the middle of the test, while a reply
    // is still open.
    auto server = std::make_unique<TestHTTPServer>();
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server->route(QStringLiteral("/stall"), stall);
    QNetworkReply *reply = get(server->url(QStringLiteral("/stall")));
    // Ensures that the server really holds a stalled connection when it is destroyed.
    QVERIFY(server->waitForRequests(1));

    server.reset();
    // The stalled reply would never end by itself. That it finishes, with an error, shows that the
    // destructor closed the connection.
    QVERIFY(finish(reply));
    QVERIFY(reply->error() != QNetworkReply::NoError);
}

void TestHTTPServerTest::fallbackAnswersWhatNoRouteDoes()
{
    TestHTTPServer server;
    server.route(QStringLiteral("/exact"), Reply::text("route"));
    // The answer repeats the path the handler was given, which shows below that it comes decoded
    // and without "?size=1".
    server.setFallback([](const RecordedRequest &request) { return Reply::text("fallback " + request.path.toUtf8()); });

    QNetworkReply *routed = get(server.url(QStringLiteral("/exact")));
    // Sent without waiting for the first, so the two may arrive in either order; the checks on the
    // records below do not depend on it.
    QNetworkReply *other = get(server.url(QStringLiteral("/images/a.png?size=1")));
    QVERIFY(finish(routed));
    QVERIFY(finish(other));
    QCOMPARE(routed->readAll(), QByteArray("route"));
    QCOMPARE(statusOf(other), 200);
    QCOMPARE(other->readAll(), QByteArray("fallback /images/a.png"));

    // Every request carries the client's end of its connection.
    const QList<RecordedRequest> recorded = server.requests();
    QCOMPARE(recorded.size(), 2);
    for (const RecordedRequest &request : recorded) {
        QCOMPARE(request.peerAddress, QHostAddress(QHostAddress::LocalHost));
        QVERIFY(request.peerPort != 0);
        // The port must be the client's own end of the connection, not the one the server listens
        // on.
        QVERIFY(request.peerPort != server.port());
    }
}

void TestHTTPServerTest::listensOnAGivenPort()
{
    quint16 port = 0;
    {
        // Destroyed at the end of this block, which frees the port for the server below.
        TestHTTPServer chooser; // a port that was free a moment ago
        port = chooser.port();
    }
    test::ServerOptions options;
    options.port = port;
    TestHTTPServer server(options);
    QVERIFY(server.isListening());
    QCOMPARE(server.port(), port);
    QCOMPARE(server.baseURL(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    QVERIFY(!server.isTLS());

    // Starts while the first server still holds the port, so it must report the failure through
    // isListening() and listenError().
    TestHTTPServer taken(options);
    QVERIFY(!taken.isListening());
    QVERIFY(!taken.listenError().isEmpty());

    // The failed second server must leave the first one working on the shared port number.
    server.route(QStringLiteral("/x"), Reply::text("x"));
    QNetworkReply *reply = get(server.url(QStringLiteral("/x")));
    QVERIFY(finish(reply));
    QCOMPARE(reply->readAll(), QByteArray("x"));
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
ZARNIK_TEST_MAIN(TestHTTPServerTest)
#include "tst_testhttpserver.moc"
