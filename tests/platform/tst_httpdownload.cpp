/*
 * Starts downloads through HTTPClient into a temporary folder and holds three things against each
 * other: the bytes on disk, the progress reports and the completion. download() wires both
 * callbacks of an operation to an Outcome on the test's stack. Completion arrives from the event
 * loop, so a test has to wait for done() before it judges the final counters and the file. The
 * client and the folder belong to the test object, so settings and files carry over from one test
 * or data row to the next.
 */
#include "HTTPClient.h"
#include "MainThread.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Lets a Reply travel through QVariant, which QTest data columns and QFETCH are built on.
Q_DECLARE_METATYPE(test::Reply)

using test::Reply;
using test::TestHTTPServer;

namespace {

// Bytes that differ along the body, so a lost, repeated or reordered chunk shows in the file.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The i * 7 term alone repeats every 251 bytes; the i / 4093 term shifts the sequence by one
    // at each multiple of 4093. Byte 4092 is 30 and byte 4093 is 38, where the plain sequence
    // would give 37.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) % 251);
    return bytes;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one. It is 12 bytes long, so a test that
    // expects no bytes on disk still fails if the file is not there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure, so a test does not go on with a half-prepared file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One call of the progress callback: the bytes just added, the running sum including them, and the
// announced body size, which is -1 when the server gave none.
struct ProgressReport {
    qint64 chunk;
    qint64 total;
    qint64 expected;
};

// What one download ended in.
struct Outcome {
    // Counters rather than a flag, so that a completion delivered twice is visible as a sum of 2.
    int successes = 0;
    int failures = 0;
    HTTPError error;
    QList<ProgressReport> progress;
    // Starts true and is combined with &=, so a single callback on another thread leaves it false
    // for good.
    bool onMainThread = true;
    bool progressAfterCompletion = false;
    bool done() const { return successes + failures > 0; }
};

} // namespace

class HTTPDownloadTest : public QObject
{
    Q_OBJECT

    HTTPClient m_client;

    HTTPClient &client() { return m_client; }

    // Both callbacks keep a reference to outcome, so it has to outlive the operation. The returned
    // pointer is needed just for cancelling; the other tests drop it and the download still has to
    // finish.
    HTTPOperationPtr download(const QUrl &url, const QString &path, Outcome &outcome)
    {
        const HTTPClient::DownloadProgress progress = [&outcome](qint64 chunk, qint64 total, qint64 expected) {
            outcome.onMainThread &= isMainThread();
            // Evaluated at the moment of the report: it turns true if a success or failure has
            // been counted before this call.
            outcome.progressAfterCompletion |= outcome.done();
            outcome.progress.append({chunk, total, expected});
        };
        return client().download({url, path, progress}, [&outcome](const HTTPOperationPtr &, const HTTPResult &result) {
            outcome.onMainThread &= isMainThread();
            if (result.ok()) {
                ++outcome.successes;
                return;
            }
            ++outcome.failures;
            outcome.error = result.error;
        });
    }

    // Shared by the tests of this object. Rows of one test reuse the same file name, so a row also
    // finds what the row before it left behind.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QByteArray>("file");       // on failure: what the file may hold at most
        QTest::addColumn<qint64>("announced");      // the expected total in progress reports

        // The extra 17 bytes keep the size, 3145745, off any power-of-two boundary, so the body
        // ends in a partly filled buffer.
        const QByteArray big = pattern(3 * 1024 * 1024 + 17); // several read buffers' worth
        QTest::newRow("large body") << Reply::text(big) << true << 0 << big << qint64(big.size());
        QTest::newRow("empty body") << Reply::text("") << true << 0 << QByteArray() << qint64(0);
        Reply unannounced = Reply::text(big);
        // The body is still expected in full, but each report has to carry -1 as its expected
        // total.
        unannounced.announceLength = false;
        QTest::newRow("no length announced") << unannounced << true << 0 << big << qint64(-1);
        Reply redirect = Reply::text("moved", 302);
        redirect.headers.append({QByteArray("Location"), QByteArray("/target")});
        // The 10 is the length of "the target". The 5 bytes of the 302's own body must show up
        // neither in the file nor in the reports.
        QTest::newRow("redirect") << redirect << true << 0 << QByteArray("the target") << qint64(10);

        // With an empty file the chunks must add up to 0, and since a chunk has to be positive
        // there can be no report. The announced value of such a row is therefore not compared with
        // anything.
        QTest::newRow("status 404: the error page is not written")
            << Reply::text("<html>not found</html>", 404) << false << int(HTTPError::BadServerResponse)
            << QByteArray() << qint64(0);
        QTest::newRow("status 500") << Reply::text("oops", 500) << false << int(HTTPError::BadServerResponse)
                                    << QByteArray() << qint64(0);
        // The reports still announce 3145745 bytes although at most 100000 arrive. The file may
        // hold fewer than that, as long as it is a prefix.
        Reply cut = Reply::text(big);
        cut.mode = Reply::Mode::Truncate;
        cut.truncateAfter = 100000;
        QTest::newRow("connection dropped mid-body") << cut << false << int(HTTPError::NetworkConnectionLost)
                                                     << big.left(100000) << qint64(big.size());
        Reply closed;
        closed.mode = Reply::Mode::Close;
        QTest::newRow("connection closed before answering")
            << closed << false << int(HTTPError::NetworkConnectionLost) << QByteArray() << qint64(0);
        // The refused redirect counts as a bad answer from the server, and the target file stays
        // empty.
        Reply toFile = Reply::text("moved", 302);
        toFile.headers.append({QByteArray("Location"), QByteArray("file:///etc/hostname")});
        QTest::newRow("redirect to a local file is not followed") << toFile << false << int(HTTPError::BadServerResponse)
                                                  << QByteArray() << qint64(0);
    }

    // Runs one row from start to completion, then checks that the reports, the file and the result
    // agree. The path is the same for each row, so a failed download must also have emptied the
    // file of the row before.
    void outcomes()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, succeeds);
        QFETCH(int, errorCode);
        QFETCH(QByteArray, file);
        QFETCH(qint64, announced);
        TestHTTPServer server;
        server.route(QStringLiteral("/track.mp3"), reply);
        server.route(QStringLiteral("/target"), Reply::text("the target"));
        const QString path = m_dir.filePath(QStringLiteral("track.mp3"));

        Outcome outcome;
        // The query is there for the last check of this test: its value must not leak into the
        // error description.
        download(server.url(QStringLiteral("/track.mp3?extra=SECRET123")), path, outcome);
        // No event loop has run since the call, so a completion seen here would have been
        // delivered from inside download().
        QVERIFY(!outcome.done());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 10000);
        QTest::qWait(20); // a second completion would show up here
        QCOMPARE(outcome.successes + outcome.failures, 1);
        QCOMPARE(outcome.successes == 1, succeeds);
        QVERIFY(outcome.onMainThread);
        QVERIFY(!outcome.progressAfterCompletion);
        QCOMPARE(client().runningOperationCount(), 0);

        const QByteArray written = contents(path);
        qint64 sum = 0;
        for (qsizetype i = 0; i < outcome.progress.size(); ++i) {
            const ProgressReport &report = outcome.progress.at(i);
            // Rebuilds the running total: chunks of 4096 and 4096 must come with totals of 4096
            // and 8192. A skipped or doubled report breaks the chain at that point.
            sum += report.chunk;
            QVERIFY(report.chunk > 0);
            QCOMPARE(report.total, sum);
            QCOMPARE(report.expected, announced);
        }
        // Holds for failures too: bytes that were reported are on disk, and bytes on disk were
        // reported.
        QCOMPARE(sum, qint64(written.size()));
        if (succeeds) {
            // Comparing sizes first makes a short or long file fail with two readable numbers.
            QCOMPARE(written.size(), file.size());
            QVERIFY(written == file);
        } else {
            QCOMPARE(outcome.error.code, errorCode);
            QVERIFY2(file.startsWith(written), "the file holds only a prefix of the 2xx body");
            QVERIFY(!outcome.error.description.contains(u"SECRET123"));
        }
    }

    // The old file is longer than the new body on purpose. Appending would give 10008 bytes, and
    // writing without truncation would leave "new body" followed by 9992 old ones.
    void existingFileIsOverwrittenNotAppended()
    {
        TestHTTPServer server;
        server.route(QStringLiteral("/new.mp3"), Reply::text("new body"));
        const QString path = m_dir.filePath(QStringLiteral("existing.mp3"));
        QVERIFY(writeFile(path, QByteArray(10000, 'o')));
        Outcome outcome;
        download(server.url(QStringLiteral("/new.mp3")), path, outcome);
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(contents(path), QByteArray("new body"));
    }

    void onlyHTTPAndHTTPSAreDownloaded_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
        QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/track.mp3"));
        QTest::newRow("data") << QUrl(QStringLiteral("data:audio/mpeg;base64,AAAA"));
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/track.mp3"));
        // The scheme is accepted here; it is the empty host that makes the URL unusable.
        QTest::newRow("no host") << QUrl(QStringLiteral("http:///track.mp3"));
        QTest::newRow("empty") << QUrl();
    }

    // A refused URL must be turned down before the target file is opened, as opening it for
    // writing could already destroy what it holds.
    void onlyHTTPAndHTTPSAreDownloaded()
    {
        QFETCH(QUrl, url);
        const QString path = m_dir.filePath(QStringLiteral("kept.mp3"));
        QVERIFY(writeFile(path, "a favourite's audio"));
        Outcome outcome;
        download(url, path, outcome);
        QVERIFY2(!outcome.done(), "completion is never reported before the call returns");
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error.code, int(HTTPError::UnsupportedURL));
        QVERIFY(outcome.progress.isEmpty());
        QCOMPARE(contents(path), QByteArray("a favourite's audio")); // not even truncated
    }

    // The requested column tells the two kinds of failure apart: a path that cannot be opened
    // fails before the server is contacted, while a full disk shows up when the body is written.
    void fileThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("requested");
        // On Linux this device opens normally and fails each write with "no space left", so the
        // request goes out first.
        QTest::newRow("disk full") << QStringLiteral("/dev/full") << int(HTTPError::CannotWriteToFile) << true;
        QTest::newRow("a folder") << m_dir.path() << int(HTTPError::CannotCreateFile) << false;
        QTest::newRow("no such folder") << m_dir.filePath(QStringLiteral("missing/track.mp3"))
                                        << int(HTTPError::CannotCreateFile) << false;
    }

    void fileThatCannotBeWritten()
    {
        QFETCH(QString, path);
        QFETCH(int, errorCode);
        QFETCH(bool, requested);
        if (path.startsWith(u"/dev/") && !QFile::exists(path))
            QSKIP("no /dev/full here");
        TestHTTPServer server;
        server.route(QStringLiteral("/track.mp3"), Reply::text(pattern(2 * 1024 * 1024)));
        Outcome outcome;
        download(server.url(QStringLiteral("/track.mp3")), path, outcome);
        QVERIFY(!outcome.done());
        QTRY_VERIFY(outcome.done());
        QTest::qWait(20);
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.successes, 0);
        QCOMPARE(outcome.error.code, errorCode);
        // A chunk that could not be written must not be reported as progress.
        QVERIFY(outcome.progress.isEmpty());
        QCOMPARE(server.requestCount() > 0, requested);
    }

    void cancelMidBody()
    {
        TestHTTPServer server;
        Reply partial = Reply::text(pattern(1024 * 1024));
        partial.mode = Reply::Mode::StallMidBody;
        partial.truncateAfter = 200000;
        server.route(QStringLiteral("/track.mp3"), partial);
        const QString path = m_dir.filePath(QStringLiteral("partial.mp3"));
        Outcome outcome;
        HTTPOperationPtr operation = download(server.url(QStringLiteral("/track.mp3")), path, outcome);
        // Waiting for exactly 200000 means that the bytes sent before the stall have arrived, so
        // the cancel hits an idle transfer with a known file size.
        QTRY_VERIFY(!outcome.progress.isEmpty() && outcome.progress.last().total == 200000);
        QCOMPARE(outcome.progress.last().expected, qint64(1024 * 1024));
        // Read while the download is still open: reported bytes must already be visible to another
        // reader, not held in a write buffer.
        QCOMPARE(contents(path), pattern(1024 * 1024).left(200000));

        operation->cancel();
        QVERIFY2(!outcome.done(), "a cancel must not complete inside cancel()");
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error.code, int(HTTPError::Cancelled));
        QVERIFY(!outcome.progressAfterCompletion);
        // Cancelling leaves the partial file in place, neither removed nor shortened.
        QCOMPARE(QFileInfo(path).size(), qint64(200000));
        QCOMPARE(client().runningOperationCount(), 0);
    }

    void stalledMidBodyTimesOut()
    {
        TestHTTPServer server;
        Reply partial = Reply::text(pattern(100000));
        partial.mode = Reply::Mode::StallMidBody;
        partial.truncateAfter = 5000;
        server.route(QStringLiteral("/track.mp3"), partial);
        const int before = client().inactivityTimeout();
        client().setInactivityTimeout(300);
        Outcome outcome;
        download(server.url(QStringLiteral("/track.mp3")), m_dir.filePath(QStringLiteral("stalled.mp3")), outcome);
        // Restored at once because later tests share this client. The test thus relies on the
        // operation taking its timeout when it starts.
        client().setInactivityTimeout(before);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 10000);
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error.code, int(HTTPError::TimedOut));
        // Shows that the timeout struck after body bytes had come in, not while waiting for the
        // answer.
        QVERIFY(!outcome.progress.isEmpty());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file, not in
// a header.
ZARNIK_TEST_MAIN(HTTPDownloadTest)
#include "tst_httpdownload.moc"
