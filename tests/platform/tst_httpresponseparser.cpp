/*
 * Feeds literal HTTP responses to HTTPResponseParser without any network and checks where it sees
 * the message end, what it takes as body and what it refuses. run() cuts the bytes into pieces,
 * passes them to feed(), optionally signals the end of the stream and copies the parser's state
 * into an Outcome. The framing table goes through run() with three piece sizes that must all give
 * the same result, so no answer may depend on how the network splits the data. The last test
 * drives the parser directly to look at the headers.
 */
#include "HTTPResponseParser.h"
#include "TestEnvironment.h"

// The response reader on its own: framing read to the byte, fed whole and one byte at a time.
class HTTPResponseParserTest : public QObject
{
    Q_OBJECT

    struct Outcome {
        // Both this and failed stay false while the parser is still waiting for more bytes.
        bool complete = false;
        bool failed = false;
        // Stays 0 until a status line has been accepted, so a later failure can still come with a
        // status of 200.
        int status = 0;
        QByteArray body;
        QString error;
    };

    // Feeds the bytes in pieces of the given size, then ends the stream when asked.
    static Outcome run(const QByteArray &bytes, qsizetype piece, bool endOfStream, bool head = false)
    {
        // The flag marks the answer to a HEAD request, whose headers may announce a body that does
        // not follow.
        HTTPResponseParser parser(head);
        Outcome outcome;
        // piece must be at least 1, or the loop would not advance. The last piece is cut to what
        // is left: 12 bytes in pieces of 7 are fed as 7 and 5.
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            if (!parser.feed(bytes.constData() + at, std::min(piece, bytes.size() - at), &outcome.body))
                break;
        }
        // A parser that has already failed is not told about the end, so the error collected below
        // is the one feed() left.
        if (endOfStream && !parser.hasFailed())
            parser.finishAtEndOfStream();
        outcome.complete = parser.isComplete();
        outcome.failed = parser.hasFailed();
        outcome.status = parser.statusCode();
        outcome.error = parser.error();
        return outcome;
    }

private Q_SLOTS:
    // A row with complete set to false expects a definite failure, not a parser that waits for
    // more. The body column then holds what was handed out before the failure.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("endOfStream"); // the connection closes after the bytes
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("content length") << ok + "Content-Length: 5\r\n\r\nhello" << false << true << 200 << QByteArray("hello");
        // Length 2 takes "he"; the surplus "llo" neither reaches the body nor turns the finished
        // response into a failure, even when it comes in later pieces.
        QTest::newRow("bytes after the length are not the body")
            << ok + "Content-Length: 2\r\n\r\nhello" << false << true << 200 << QByteArray("he");
        QTest::newRow("same length twice") << ok + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc" << false << true
                                           << 200 << QByteArray("abc");
        QTest::newRow("same length in one list") << ok + "Content-Length: 3, 3\r\n\r\nabc" << false << true << 200
                                                 << QByteArray("abc");
        // The lengths contradict each other, so the response is refused at the headers and no byte
        // is handed out, not even the three both would cover.
        QTest::newRow("two different lengths") << ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd" << false
                                               << false << 200 << QByteArray();
        QTest::newRow("a negative length") << ok + "Content-Length: -5\r\n\r\nabc" << false << false << 200 << QByteArray();
        QTest::newRow("a length with letters") << ok + "Content-Length: 3x\r\n\r\nabc" << false << false << 200 << QByteArray();
        // The three bytes were passed on as they came; that seven are missing is known only when
        // the stream ends.
        QTest::newRow("shorter than announced") << ok + "Content-Length: 10\r\n\r\nabc" << true << false << 200
                                                << QByteArray("abc");
        // With neither a length nor chunks the close of the connection marks the end, which is why
        // this row completes through endOfStream.
        QTest::newRow("to the end of the connection") << ok + "\r\nall of it" << true << true << 200 << QByteArray("all of it");
        // Sizes 5 and 6 give "hello" and " world" with its leading space, 11 bytes in all. The
        // text after the semicolon is an extension and is skipped.
        QTest::newRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n"
                                 << false << true << 200 << QByteArray("hello world");
        // Lines between the zero chunk and the blank line are trailers: they have to be read
        // before the response is complete, but are not body.
        QTest::newRow("chunked with trailers") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n"
                                               << false << true << 200 << QByteArray("abc");
        // A is 10 in hexadecimal, and the coding name is matched without regard to case.
        QTest::newRow("upper-case hex") << ok + "Transfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n" << false
                                        << true << 200 << QByteArray("0123456789");
        // The first chunk has been handed out by the time the bad size is read, so the failure
        // comes with "abc" in the body.
        QTest::newRow("chunk size zz") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore\r\n0\r\n\r\n"
                                       << false << false << 200 << QByteArray("abc");
        QTest::newRow("chunk size -5") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n-5\r\n" << false << false << 200
                                       << QByteArray("abc");
        // This size does not fit a signed 64-bit integer. It has to be refused, not wrapped to a
        // negative number.
        QTest::newRow("chunk size 2^64-1") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nffffffffffffffff\r\n"
                                           << false << false << 200 << QByteArray("abc");
        // The close of the connection does not end a chunked body; without the zero chunk it
        // counts as cut off.
        QTest::newRow("no final chunk") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n" << true << false << 200
                                        << QByteArray("abc");
        // After three bytes a line end is due, but "d" stands there, so it is an error and not a
        // fourth body byte.
        QTest::newRow("a chunk longer than its size") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n"
                                                      << false << false << 200 << QByteArray("abc");
        // Two framings at once leave the end of the body ambiguous, so the response is refused
        // before any body is read.
        QTest::newRow("chunked and a length") << ok + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
                                              << false << false << 200 << QByteArray();
        // Refused although chunked comes last: the chunks could be read, but their content would
        // still be compressed.
        QTest::newRow("gzip transfer coding") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" << false << false
                                              << 200 << QByteArray();
        // An interim response is a head of its own, ended by a blank line. It is passed over, and
        // the status reported is that of the final response.
        QTest::newRow("103 Early Hints first") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n") + ok
                                                          + "Content-Length: 2\r\n\r\nok"
                                               << false << true << 200 << QByteArray("ok");
        QTest::newRow("100 Continue first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + ok + "Content-Length: 2\r\n\r\nok" << false
                                            << true << 200 << QByteArray("ok");
        // Unlike the other 1xx answers this one is final for the parser: it fails and keeps 101 as
        // its status.
        QTest::newRow("101 unasked") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n") << false
                                     << false << 101 << QByteArray();
        // The status rules out a body, so the announced 5 bytes are not waited for.
        QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n") << false
                                         << true << 204 << QByteArray();
        QTest::newRow("an error status is read as any other") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")
                                                              << false << true << 404 << QByteArray("gone");
        QTest::newRow("HTTP/1.0 and a bare line feed") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\nok") << false
                                                       << true << 200 << QByteArray("ok");
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n") << false << false << 0 << QByteArray();
        // The line is well formed, but the code is out of range and is not taken over, so the
        // status stays 0.
        QTest::newRow("a status of 700") << QByteArray("HTTP/1.1 700 Odd\r\n\r\n") << false << false << 0 << QByteArray();
        QTest::newRow("a folded header") << ok + "X-A: 1\r\n  2\r\nContent-Length: 0\r\n\r\n" << false << false << 200
                                         << QByteArray();
        QTest::newRow("a space before the colon") << ok + "Content-Length : 2\r\n\r\nok" << false << false << 200
                                                  << QByteArray();
        // The feeding loop does not run at all here; the failure comes from finishAtEndOfStream()
        // alone.
        QTest::newRow("closed before any byte") << QByteArray() << true << false << 0 << QByteArray();
        QTest::newRow("closed inside the headers") << ok + "Content-Le" << true << false << 200 << QByteArray();
        QTest::newRow("a head too long") << ok + "X-Big: " + QByteArray(70000, 'a') + "\r\n\r\n" << false << false << 200
                                         << QByteArray();
        // These 300 short lines add up to 2890 bytes, far less than the long header above, so it
        // is their number that has to be refused.
        QByteArray many = ok;
        for (int i = 0; i < 300; ++i)
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many header lines") << many + "\r\n" << false << false << 200 << QByteArray();
    }

    void framing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, endOfStream);
        QFETCH(bool, complete);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The whole response in one call, then single bytes, then pieces of 7, which split line
        // ends, chunk sizes and bodies at varying places. An empty input gives size() + 1 = 1,
        // still a usable piece.
        for (const qsizetype piece : {bytes.size() + 1, qsizetype(1), qsizetype(7)}) {
            const Outcome outcome = run(bytes, std::max<qsizetype>(piece, 1), endOfStream);
            QVERIFY2(outcome.complete == complete, qPrintable(QStringLiteral("pieces of %1: %2").arg(piece).arg(outcome.error)));
            QCOMPARE(outcome.failed, !complete);
            // An error text is present exactly when the parser has failed.
            QCOMPARE(outcome.failed, !outcome.error.isEmpty());
            QCOMPARE(outcome.status, status);
            QCOMPARE(outcome.body, body);
        }
    }

    void headResponseHasNoBody()
    {
        // Completes at the blank line, with no body byte and no end of stream, although 100 bytes
        // are announced.
        const Outcome outcome = run("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 1000, false, true);
        QVERIFY(outcome.complete);
        QVERIFY(outcome.body.isEmpty());
    }

    void headersAreKeptInOrderAndCombined()
    {
        HTTPResponseParser parser;
        QByteArray body;
        const QByteArray bytes = "HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nLocation: /next\r\nset-cookie: b=2\r\n"
                                 "Content-Length: 0\r\n\r\n";
        QVERIFY(parser.feed(bytes.constData(), bytes.size(), &body));
        QVERIFY(parser.isComplete());
        QCOMPARE(parser.reasonPhrase(), QByteArray("Found"));
        // The two lines are spelled differently in the response and in the lookup, yet both values
        // come back, in the order they were received.
        QCOMPARE(parser.headerValues("SET-COOKIE"), (QList<QByteArray>{"a=1", "b=2"}));
        QCOMPARE(parser.header("location"), QByteArray("/next"));
        // A header that is absent gives a null array, which can be told from one that is present
        // but empty.
        QVERIFY(parser.header("X-None").isNull());
        QCOMPARE(parser.announcedLength(), 0);
    }
};

ZARNIK_TEST_MAIN(HTTPResponseParserTest)
#include "tst_httpresponseparser.moc"
