/*
 * Checks how an HTTP client turns transfers into results. classifyTransfer() is first tried alone
 * on transfers put together by hand; after that, requests run against a TestHTTPServer that
 * answers each path as the test tells it to. A request returns before it completes, so the tests
 * run the event loop until the completion has filled an Outcome or a few local variables. The
 * client and its cookie storage are shared by all the tests, so a changed limit or timeout is put
 * back. The last test leaves the client aside and covers the certificate authorities the process
 * trusts.
 */
#include "Certificates.h"
#include "CookieStorage.h"
#include "HTTPClient.h"
#include "MainThread.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TrustedAuthorities.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

Q_DECLARE_METATYPE(test::Reply)
Q_DECLARE_METATYPE(HTTPTransfer)

using test::Reply;
using test::TestHTTPServer;

namespace {

// What one request ended in.
struct Outcome {
    // Counted rather than flagged, so that a request completing twice shows up as a sum of 2.
    int successes = 0;
    int failures = 0;
    QJsonValue json;
    QString text;
    QByteArray data;
    HTTPError error;
    QString failureBody;
    // Starts as true and is combined with each completion, so a single one off the main thread
    // leaves it false for good.
    bool onMainThread = true;
    // Stays true once a request has completed, so an Outcome used for a second request cannot tell
    // when that one is done.
    bool done() const { return successes + failures > 0; }
};

} // namespace

class HTTPClientTest : public QObject
{
    Q_OBJECT

    // The cookies of the application's one storage, as the composition root wires them.
    CookieStorage m_cookies;
    // Declared after m_cookies because it is built from that storage's jar. Members are destroyed
    // in reverse order, so the client is gone before the storage.
    HTTPClient m_client{m_cookies.networkCookieJar()};

    HTTPClient &client() { return m_client; }

    // The completion writes into the caller's Outcome by reference. The returned operation is what
    // a test needs to cancel the request; the others drop it, and the request runs on without it.
    HTTPOperationPtr getJSON(const QUrl &url, Outcome &outcome)
    {
        return client().getJSON(url, [&outcome](const HTTPOperationPtr &, const HTTPResult &result) {
            outcome.onMainThread &= isMainThread();
            if (result.ok()) {
                ++outcome.successes;
                outcome.json = result.json;
                return;
            }
            ++outcome.failures;
            outcome.error = result.error;
            outcome.failureBody = result.text();
        });
    }

private Q_SLOTS:
    // Transport errors, statuses and short bodies become one outcome, in one order of precedence.
    void classification_data()
    {
        QTest::addColumn<HTTPTransfer>("transfer");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<QString>("description"); // a part of it

        // A plain success. A row starts from a fresh copy and sets only what it is about, except
        // where it builds on the transfer of the row before.
        const auto ok = [] {
            HTTPTransfer t;
            t.statusCode = 200;
            return t;
        };
        HTTPTransfer t = ok();
        QTest::newRow("200") << t << int(HTTPError::None) << 200 << QString();
        t.statusCode = 299;
        QTest::newRow("299") << t << int(HTTPError::None) << 299 << QString();
        // The first status outside 200 to 299. The description names the number even when there is
        // no reason phrase.
        t.statusCode = 300;
        QTest::newRow("300 is outside") << t << int(HTTPError::BadServerResponse) << 300 << QStringLiteral("(300)");
        t = ok();
        t.statusCode = 404;
        t.reasonPhrase = QStringLiteral("Not Found");
        // Qt reports a 404 as a network error as well. The status has to win, or the caller would
        // lose the number and the reason phrase.
        t.networkError = QNetworkReply::ContentNotFoundError;
        QTest::newRow("404 wins over its network error") << t << int(HTTPError::BadServerResponse) << 404
                                                         << QStringLiteral("Request failed: Not Found (404)");
        // Still the transfer of the 404 row, so four signs of failure meet here: status, network
        // error, cancel and timeout. The cancel decides, and the status is reported as 0.
        t.cancelled = true;
        t.timedOut = true;
        QTest::newRow("a cancel wins over everything") << t << int(HTTPError::Cancelled) << 0 << QStringLiteral("cancelled");
        t = ok();
        t.timedOut = true;
        // Both flags are set, and the timeout wins. It reports status 0, while the row for the
        // size limit alone keeps the 200.
        t.tooLarge = true;
        QTest::newRow("timed out") << t << int(HTTPError::TimedOut) << 0 << QStringLiteral("timed out");
        t = ok();
        t.tooLarge = true;
        QTest::newRow("too large") << t << int(HTTPError::DataLengthExceedsMaximum) << 200 << QStringLiteral("too large");
        t = ok();
        t.isDownload = true;
        t.fileWriteFailed = true;
        t.fileError = QStringLiteral("No space left on device");
        QTest::newRow("the file could not be written") << t << int(HTTPError::CannotWriteToFile) << 0
                                                       << QStringLiteral("No space left on device");
        t = ok();
        t.isDownload = true;
        t.fileOpenFailed = true;
        QTest::newRow("the file could not be made") << t << int(HTTPError::CannotCreateFile) << 0 << QStringLiteral("created");
        t = HTTPTransfer();
        t.fetchable = false;
        QTest::newRow("not http or https") << t << int(HTTPError::UnsupportedURL) << 0 << QStringLiteral("Unsupported");
        t = HTTPTransfer();
        t.networkError = QNetworkReply::ConnectionRefusedError;
        QTest::newRow("refused") << t << int(HTTPError::CannotConnectToHost) << 0 << QStringLiteral("connect");
        t = ok();
        // A good status does not hide a connection that broke off afterwards, because the body may
        // be incomplete. The 200 is still reported beside the error.
        t.networkError = QNetworkReply::RemoteHostClosedError;
        QTest::newRow("closed after the status") << t << int(HTTPError::NetworkConnectionLost) << 200 << QStringLiteral("lost");
        // Nothing is set here, neither a status nor an error. That must still count as a failure
        // and not pass for success.
        t = HTTPTransfer();
        QTest::newRow("no answer at all") << t << int(HTTPError::BadServerResponse) << 0 << QStringLiteral("No HTTP response");
        t = ok();
        t.isDownload = true;
        // 60 of 100 announced bytes arrived. There is no network error in this transfer, so
        // comparing the two counts is what reveals the loss.
        t.bytesExpected = 100;
        t.bytesWritten = 60;
        QTest::newRow("a download shorter than announced") << t << int(HTTPError::NetworkConnectionLost) << 200
                                                           << QStringLiteral("shorter");
        // The same 60 bytes, but -1 means that no length was announced, so there is nothing to
        // compare them with and the download succeeds.
        t.bytesExpected = -1;
        QTest::newRow("a download without a length") << t << int(HTTPError::None) << 200 << QString();
        // Buffered data may reach the disk only on closing, so a failure there still fails a
        // transfer that was otherwise complete. Here the status stays 200, unlike in the row for a
        // failed write, which reports 0.
        t.fileCloseFailed = true;
        t.fileError = QStringLiteral("Input/output error");
        QTest::newRow("the last write failed on closing") << t << int(HTTPError::CannotWriteToFile) << 200
                                                          << QStringLiteral("Input/output error");
    }

    void classification()
    {
        QFETCH(HTTPTransfer, transfer);
        QFETCH(int, code);
        QFETCH(int, statusCode);
        QFETCH(QString, description);
        const HTTPError error = classifyTransfer(transfer);
        QCOMPARE(error.code, code);
        QCOMPARE(error.statusCode, statusCode);
        QVERIFY2(error.description.contains(description), qPrintable(error.description));
        // Holds in both directions: an error must have a description, and a success must not.
        QCOMPARE(error.description.isEmpty(), code == HTTPError::None);
    }

    void jsonReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("object") << Reply::json(R"({"response":[1,2]})") << true << 0;
        QTest::newRow("array") << Reply::json("[1,2,3]") << true << 0;
        QTest::newRow("status 201 is success") << Reply::json("{}", 201) << true << 0;
        QTest::newRow("status 404") << Reply::json(R"({"error":1})", 404) << false << int(HTTPError::BadServerResponse);
        QTest::newRow("status 500") << Reply::json("{}", 500) << false << int(HTTPError::BadServerResponse);
        // Without a location there is nowhere to follow the redirect to, so it ends as any other
        // status outside 200 to 299.
        QTest::newRow("status 302 without location") << Reply::json("{}", 302) << false << int(HTTPError::BadServerResponse);
        QTest::newRow("not JSON") << Reply::text("<html>oops</html>") << false << int(HTTPError::CannotDecodeContent);
        QTest::newRow("empty body") << Reply::json("") << false << int(HTTPError::CannotDecodeContent);
        // The body arrives whole and only its content is cut short, so this is a decoding error.
        // The next row breaks off the transfer itself and has to report a lost connection instead,
        // though its body would not parse either.
        QTest::newRow("JSON cut short") << Reply::json(R"({"response":[1,)") << false << int(HTTPError::CannotDecodeContent);
        Reply truncated = Reply::json(R"({"response":[1,2,3,4,5,6,7,8,9]})");
        truncated.mode = Reply::Mode::Truncate;
        // Cuts the 32 bytes of the body after 10.
        truncated.truncateAfter = 10;
        QTest::newRow("body shorter than announced") << truncated << false << int(HTTPError::NetworkConnectionLost);
        Reply closed;
        closed.mode = Reply::Mode::Close;
        QTest::newRow("connection closed") << closed << false << int(HTTPError::NetworkConnectionLost);
    }

    void jsonReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, succeeds);
        QFETCH(int, errorCode);
        TestHTTPServer server;
        server.route(QStringLiteral("/r"), reply);
        Outcome outcome;
        // The query carries a token on purpose. The checks below want the path in the description
        // of a failure but neither the token's name nor its value, since descriptions may end up
        // in logs.
        getJSON(server.url(QStringLiteral("/r?access_token=SECRET123&x=1")), outcome);
        QTRY_VERIFY(outcome.done());
        QTest::qWait(20); // a second completion would show up here
        QCOMPARE(outcome.successes + outcome.failures, 1);
        QCOMPARE(outcome.successes == 1, succeeds);
        QVERIFY(outcome.onMainThread);
        if (!succeeds) {
            QCOMPARE(outcome.error.code, errorCode);
            QVERIFY2(!outcome.error.description.contains(u"SECRET123"), qPrintable(outcome.error.description));
            QVERIFY(!outcome.error.description.contains(u"access_token"));
            QVERIFY(outcome.error.description.contains(u"/r"));
        }
        QCOMPARE(client().runningOperationCount(), 0);
    }

    void decodedValues()
    {
        TestHTTPServer server;
        server.route(QStringLiteral("/o"), Reply::json(R"({"response":{"count":5}})"));
        server.route(QStringLiteral("/a"), Reply::json(R"([5,"x"])"));
        // Both requests run at the same time on one client, each with its own Outcome, so a
        // mixed-up reply would show as the wrong kind of value.
        Outcome object, array;
        getJSON(server.url(QStringLiteral("/o")), object);
        getJSON(server.url(QStringLiteral("/a")), array);
        QTRY_VERIFY(object.done() && array.done());
        QCOMPARE(object.json.toObject().value(u"response").toObject().value(u"count").toInt(), 5);
        QCOMPARE(array.json.toArray().size(), 2);
    }

    // A reply longer than the limit fails clearly, announced or not; one at the limit does not.
    void repliesAreCappedAtTheLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("at the limit") << 4096 << true << true;
        QTest::newRow("one byte over, announced") << 4097 << true << false;
        QTest::newRow("one byte over, not announced") << 4097 << false << false;
        QTest::newRow("far over, not announced") << 1000000 << false << false;
    }

    void repliesAreCappedAtTheLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(bool, succeeds);
        TestHTTPServer server;
        Reply big = Reply::text(QByteArray(size, 'x'));
        // Without an announced length the client can find the excess only by counting what
        // arrives, so the two ways of going over the limit need rows of their own.
        big.announceLength = announced;
        server.route(QStringLiteral("/big"), big);
        client().setReplySizeLimit(4096);
        HTTPResult result;
        int calls = 0;
        client().getText(server.url(QStringLiteral("/big")), [&](const HTTPOperationPtr &, const HTTPResult &r) {
            result = r;
            ++calls;
        });
        QTRY_COMPARE(calls, 1);
        // Put back before the results are compared: a failing comparison returns from the function
        // at once and would leave the shared client at 4096 for the tests that follow.
        client().setReplySizeLimit(HTTPClient::kReplySizeLimit);
        QCOMPARE(result.ok(), succeeds);
        if (succeeds) {
            QCOMPARE(result.body.size(), size);
        } else {
            QCOMPARE(result.error.code, int(HTTPError::DataLengthExceedsMaximum));
            // A reply over the limit hands over no body at all, not its first 4096 bytes.
            QVERIFY(result.body.isEmpty());
        }
        QTest::qWait(50); // nothing more arrives
        QCOMPARE(calls, 1);
        QCOMPARE(client().runningOperationCount(), 0);
    }

    void failureKeepsTheBodyForTextRequests()
    {
        TestHTTPServer server;
        server.route(QStringLiteral("/config1.0.txt"), Reply::text("NO YES", 404));
        server.route(QStringLiteral("/ok.txt"), Reply::text("Привет"));
        QString body, text;
        int failures = 0;
        client().getText(server.url(QStringLiteral("/config1.0.txt")), [&](const HTTPOperationPtr &, const HTTPResult &result) {
            // A failing check returns only from the lambda. It stands before the count, so
            // failures would stay 0 and the wait below would fail as well.
            QVERIFY(!result.ok());
            ++failures;
            // A text request keeps the body of a failed reply, so the caller can read what the
            // server sent along with the 404.
            body = result.text();
            QCOMPARE(result.error.statusCode, 404);
            QCOMPARE(result.statusCode, 404);
        });
        client().getText(server.url(QStringLiteral("/ok.txt")), [&](const HTTPOperationPtr &, const HTTPResult &result) {
            QVERIFY(result.ok());
            text = result.text();
        });
        QTRY_COMPARE(failures, 1);
        QCOMPARE(body, QStringLiteral("NO YES"));
        // Waited for separately, because the two requests run side by side and either may finish
        // first.
        QTRY_COMPARE(text, QStringLiteral("Привет"));
    }

    void cancelCompletesLaterWithMinus999()
    {
        TestHTTPServer server;
        Reply slow = Reply::json("{}");
        slow.delayMs = 2000;
        server.route(QStringLiteral("/slow"), slow);
        Outcome outcome;
        HTTPOperationPtr operation = getJSON(server.url(QStringLiteral("/slow")), outcome);
        // Makes sure the request is under way. Its answer is held back for 2000 ms, so the cancel
        // meets an operation that is still running.
        QVERIFY(server.waitForRequests(1));
        operation->cancel();
        // The completion comes later through the event loop, so code that calls cancel() is not
        // entered again by its own callback halfway through.
        QVERIFY2(!outcome.done(), "a cancel must not complete inside cancel()");
        QVERIFY(operation->isCancelled());
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error.code, int(HTTPError::Cancelled));
        operation->cancel(); // after completion: nothing more
        QTest::qWait(50);
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(client().runningOperationCount(), 0);
    }

    void cancelAfterCompletionDoesNothing()
    {
        TestHTTPServer server;
        server.route(QStringLiteral("/fast"), Reply::json("{}"));
        Outcome outcome;
        HTTPOperationPtr operation = getJSON(server.url(QStringLiteral("/fast")), outcome);
        QTRY_VERIFY(outcome.done());
        // The result has been delivered already, so the late cancel must neither add a failure nor
        // take the success back.
        operation->cancel();
        QTest::qWait(50);
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(outcome.failures, 0);
    }

    // The server takes each request and closes the connection without an answer, so the client
    // keeps reconnecting to re-send it; requests cancelled at any moment of that must neither
    // leave the host unreachable nor disturb a request that is still running.
    void cancellingWhileTheServerDropsConnections()
    {
        TestHTTPServer server;
        Reply dropped;
        dropped.mode = Reply::Mode::Close;
        server.route(QStringLiteral("/dropped"), dropped);
        server.route(QStringLiteral("/good"), Reply::json("{}"));
        Reply slow = Reply::json("{\"slow\":true}");
        // Started before the first cancel, this request has to survive those that happen while it
        // waits for its answer.
        slow.delayMs = 300;
        server.route(QStringLiteral("/slow"), slow);

        Outcome running;
        getJSON(server.url(QStringLiteral("/slow")), running);
        // A fixed seed gives the same series of pauses in each run, though what the event loop
        // handles during them still varies.
        QRandomGenerator rng(20261218);
        for (int round = 1; round <= 1000; ++round) {
            Outcome cancelled;
            HTTPOperationPtr operation = getJSON(server.url(QStringLiteral("/dropped")), cancelled);
            // Up to 0.75 ms of event processing: the cancel lands anywhere in the reconnecting.
            const qint64 spin = qint64(rng.bounded(4)) * 250000;
            QElapsedTimer timer;
            timer.start();
            // bounded(4) gives 0 to 3, so the pause is 0, 0.25, 0.5 or 0.75 ms. With 0 the loop is
            // skipped and the cancel follows the start with no event handled in between.
            while (timer.nsecsElapsed() < spin)
                QCoreApplication::processEvents();
            operation->cancel();
            // Ten times in the 1000 rounds, an ordinary request checks that the host can still be
            // reached.
            if (round % 100 == 0) {
                server.clearRequests();
                Outcome good;
                getJSON(server.url(QStringLiteral("/good")), good);
                QVERIFY2(QTest::qWaitFor([&] { return good.done(); }, 5000),
                         qPrintable(QStringLiteral("a request after %1 cancels never completed").arg(round)));
                QVERIFY2(good.successes == 1, qPrintable(good.error.description));
            }
        }
        QTRY_VERIFY(running.done());
        QCOMPARE(running.json.toObject().value(u"slow"), QJsonValue(true));
        // Cancelled operations finish through the event loop, so the count may reach 0 only some
        // time after the last cancel.
        QTRY_COMPARE(client().runningOperationCount(), 0);
    }

    void onlyHTTPAndHTTPSAreFetched_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
        QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/x.json"));
        QTest::newRow("data") << QUrl(QStringLiteral("data:application/json,{}"));
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/x"));
        // The scheme is allowed here, but there is no host to connect to, so it is refused with
        // the same error as a foreign scheme.
        QTest::newRow("no host") << QUrl(QStringLiteral("http:///x"));
        QTest::newRow("empty") << QUrl();
    }

    void onlyHTTPAndHTTPSAreFetched()
    {
        QFETCH(QUrl, url);
        Outcome outcome;
        getJSON(url, outcome);
        // Even a URL that is refused without any network use completes through the event loop. The
        // caller thus has the returned operation in hand before its callback runs.
        QVERIFY2(!outcome.done(), "completion is never reported before the call returns");
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error.code, int(HTTPError::UnsupportedURL));
    }

    void connectionRefused()
    {
        quint16 port;
        {
            // Serves only to find a free port. The server is gone at the closing brace, so nothing
            // listens there when the request is made.
            TestHTTPServer server;
            port = server.port();
        }
        Outcome outcome;
        getJSON(QUrl(QStringLiteral("http://127.0.0.1:%1/x?access_token=T0KEN").arg(port)), outcome);
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error.code, int(HTTPError::CannotConnectToHost));
        // The refused URL had a token in its query, and the description must not repeat it.
        QVERIFY(!outcome.error.description.contains(u"T0KEN"));
    }

    void stalledTransferTimesOut()
    {
        TestHTTPServer server;
        Reply stall;
        stall.mode = Reply::Mode::Stall;
        server.route(QStringLiteral("/stall"), stall);
        const int before = client().inactivityTimeout();
        client().setInactivityTimeout(300);
        Outcome outcome;
        getJSON(server.url(QStringLiteral("/stall")), outcome);
        // Put back before the wait and not after it, since a wait that fails returns from the
        // function and would leave the shared client at 300 ms.
        client().setInactivityTimeout(before);
        // Allows far more than the 300 ms of the timeout, so a slow machine does not fail the
        // test.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 10000);
        QCOMPARE(outcome.error.code, int(HTTPError::TimedOut));
    }

    void formPost()
    {
        TestHTTPServer server;
        server.route(QStringLiteral("/2.0/"), Reply::text("<lfm status=\"ok\"/>"));
        QByteArray reply;
        client().postForm(server.url(QStringLiteral("/2.0/")),
                          {{QStringLiteral("method"), QStringLiteral("track.scrobble")},
                           {QStringLiteral("artist"), QStringLiteral("AC/DC & Queen = +1?")},
                           {QStringLiteral("track"), QStringLiteral("Кино")}},
                          [&](const HTTPOperationPtr &, const HTTPResult &result) {
                              QVERIFY(result.ok());
                              reply = result.body;
                          });
        QTRY_VERIFY(!reply.isEmpty());
        QCOMPARE(reply, QByteArray("<lfm status=\"ok\"/>"));
        const auto requests = server.requestsTo(QStringLiteral("/2.0/"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QVERIFY(requests[0].header("Content-Type").startsWith("application/x-www-form-urlencoded"));
        // The values travel in the body and leave the URL without a query.
        QVERIFY(requests[0].rawQuery.isEmpty());
        QCOMPARE(requests[0].formValue(QStringLiteral("artist")), QStringLiteral("AC/DC & Queen = +1?"));
        QCOMPARE(requests[0].formValue(QStringLiteral("track")), QStringLiteral("Кино"));
        // The fields keep the order they were given in. A space becomes %20 and not a plus sign,
        // and a real plus becomes %2B. An ampersand or equals sign left as it is would split the
        // artist into further fields. The four Cyrillic letters take two UTF-8 bytes each, hence
        // eight escapes.
        QCOMPARE(requests[0].body,
                 QByteArray("method=track.scrobble&artist=AC%2FDC%20%26%20Queen%20%3D%20%2B1%3F&track=%D0%9A%D0%B8%D0%BD%D0%BE"));
    }

    void cookieStorageEnumeratesAndDeletes()
    {
        CookieStorage &storage = m_cookies;
        // The client uses the storage's own jar and not a copy, so a cookie set by a reply appears
        // in the storage, and one deleted there is no longer sent.
        QVERIFY(client().cookieJar() == storage.networkCookieJar());
        TestHTTPServer server;
        Reply withCookie = Reply::json("{}");
        withCookie.headers.append({QByteArray("Set-Cookie"), QByteArray("remixsid=abc; Path=/")});
        server.route(QStringLiteral("/login"), withCookie);
        Outcome outcome;
        getJSON(server.url(QStringLiteral("/login")), outcome);
        QTRY_VERIFY(outcome.done());

        // Still sent after a request was cancelled before its answer.
        Reply stall;
        stall.mode = Reply::Mode::Stall;
        server.route(QStringLiteral("/stall"), stall);
        Outcome cancelled;
        HTTPOperationPtr operation = getJSON(server.url(QStringLiteral("/stall")), cancelled);
        // The login was the first request and this is the second, so the cancel below comes after
        // the server has received it and before any answer.
        QVERIFY(server.waitForRequests(2));
        operation->cancel();
        QTRY_VERIFY(cancelled.done());
        Outcome again;
        // No reply was set up for this path; the test is about the Cookie header the request
        // carries, not about how it ends.
        getJSON(server.url(QStringLiteral("/again")), again);
        QTRY_VERIFY(again.done());
        QCOMPARE(server.requestsTo(QStringLiteral("/again")).value(0).header("Cookie"), QByteArray("remixsid=abc"));

        QNetworkCookie other("other", "1");
        other.setDomain(QStringLiteral("example.org"));
        other.setPath(QStringLiteral("/"));
        // Unlike the session cookie, this one is set from code together with a URL, which the
        // storage gives back as its commentURL below.
        storage.setCookie(other, QUrl(QStringLiteral("https://example.org/cookies")));

        QList<HTTPCookie> cookies = storage.cookies();
        QCOMPARE(cookies.size(), 2);
        const auto session = std::find_if(cookies.cbegin(), cookies.cend(),
                                          [](const HTTPCookie &c) { return c.cookie.name() == "remixsid"; });
        QVERIFY(session != cookies.cend());
        QVERIFY(session->commentURL.isEmpty());
        // The iterator points into the list held in cookies, so it has to be used before the next
        // line assigns a new list.
        storage.deleteCookie(*session);
        cookies = storage.cookies();
        QCOMPARE(cookies.size(), 1);
        QCOMPARE(cookies[0].cookie.name(), QByteArray("other"));
        QCOMPARE(cookies[0].commentURL, QUrl(QStringLiteral("https://example.org/cookies")));
        storage.deleteCookie(cookies[0]);
        QVERIFY(storage.cookies().isEmpty());

        // A deleted cookie is no longer sent.
        getJSON(server.url(QStringLiteral("/next")), outcome);
        // Counts login, stall, again and next. The Outcome is already done from the login, so the
        // server's count is what shows that this request has arrived.
        QVERIFY(server.waitForRequests(4));
        QVERIFY(server.requestsTo(QStringLiteral("/next")).value(0).header("Cookie").isEmpty());
    }

    // What the process trusts beyond the system goes to a file, with the system's authorities, for
    // clients outside Qt; with nothing beyond, there is no file to use.
    void theAuthoritiesTrustedBeyondTheSystemsGoToAFile()
    {
        // The default configuration belongs to the whole process, so it is kept here and set again
        // at the end for whatever runs later.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QCOMPARE(trustedAuthoritiesFile(), QString());

        QTemporaryDir folder;
        QString error;
        // The authority is made for this run in a temporary folder, so the system does not know it
        // and it counts as one beyond the system's own.
        const std::optional<standin::RunCertificates> run = standin::makeRunCertificates(folder.path(), &error);
        QVERIFY2(run, qPrintable(error));
        const QList<QSslCertificate> authority = QSslCertificate::fromPath(run->caPath);
        QCOMPARE(authority.size(), 1);
        QSslConfiguration trusting = before;
        trusting.addCaCertificates(authority);
        QSslConfiguration::setDefaultConfiguration(trusting);

        const QString path = trustedAuthoritiesFile();
        QVERIFY(!path.isEmpty());
        const QList<QSslCertificate> written = QSslCertificate::fromPath(path);
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        // With 140 system authorities, for example, the file must hold 141. The count rules out
        // extra entries, and the loop below checks that none of the system's is missing.
        QCOMPARE(written.size(), system.size() + 1);
        QVERIFY(written.contains(authority.first()));
        for (const QSslCertificate &certificate : system)
            QVERIFY(written.contains(certificate));

        QSslConfiguration::setDefaultConfiguration(before);
        // The answer follows the configuration in force at each call: once the extra authority is
        // gone, the path given out before is not returned again.
        QCOMPARE(trustedAuthoritiesFile(), QString());
    }
};

ZARNIK_TEST_MAIN(HTTPClientTest)
#include "tst_httpclient.moc"
