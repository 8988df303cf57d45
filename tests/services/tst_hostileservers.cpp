/*
 * Runs the app's real VK, Last.fm and download code against a local test server that sends broken
 * framing, entity bombs, echoed tokens, endless or enormous bodies and redirects. initTestCase()
 * points the service addresses at that server before init() builds the first root. init() then
 * signs in and starts the log capture and the memory watch, and a test sets up its routes, makes a
 * request and waits on the shared callback counter. cleanup() waits for the network to go quiet
 * before it judges memory and log, so late work is still charged to the test that caused it.
 */
#include "AppConfig.h"
#include "CMusic.h"
#include "HTTPClient.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRDownloader.h"
#include "ZRLastFM.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <malloc.h>

using test::Reply;
using test::TestHTTPServer;

// Lets a whole Reply be a column of test data, stored by newRow() and read back with QFETCH.
Q_DECLARE_METATYPE(test::Reply)

namespace {

// Distinctive strings, so that finding one in a log line can only mean a leak. cleanup() searches
// for both of them and for the session key used in the Last.fm replies.
const QString kToken = QStringLiteral("TOKEN-f00d-5ecret");
const QString kPassword = QStringLiteral("pa55-w0rd-secret");
// How far a test may raise resident memory above where it stood when the test began.
constexpr qint64 kRiseLimit = 64 * 1024 * 1024; // sanitizer quarantine included

// Takes the first word after the field name and turns kilobytes into bytes: "VmRSS: 2048 kB" gives
// 2048 * 1024 = 2097152. The answer is -1 when the file cannot be opened or has no such line.
qint64 statusField(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

qint64 residentBytes()
{
    return statusField("VmRSS:");
}

// How far resident memory rises above where it stood when the watch began. The kernel's
// high-water mark is exact, but some sandboxes refuse to reset it; there a thread sampling the
// resident size stands in for it.
class ResidentRiseWatch
{
public:
    // Chooses the way of measuring once. If the kernel's mark could be reset, it is read at the
    // end and no thread is needed; otherwise the sampler starts at once.
    ResidentRiseWatch()
        : m_base(residentBytes())
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing "5" asks Linux to bring the peak resident size down to the present one. QFile
        // buffers the write, so a count of 1 does not prove that the kernel took it, and close()
        // is what sends it.
        const bool cleared = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        // The reset is believed only if the mark now reads within 1 MiB of the base. An old,
        // higher peak would otherwise be charged to this watch.
        m_kernelMark = cleared && statusField("VmHWM:") <= m_base + (1 << 20);
        // Set before the thread starts, since the thread compares its first sample with it.
        m_peak = m_base;
        if (!m_kernelMark) {
            m_sampler = std::jthread([this](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    // Load and store are separate steps, which is enough because the sampler is
                    // the sole writer while it runs.
                    m_peak = std::max(m_peak.load(), residentBytes());
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        }
    }

    // Ends the sampling before the peak is read. The last reading of the resident size catches
    // growth since the final sample. A second call finds no thread to join and still works.
    qint64 rise()
    {
        if (m_sampler.joinable()) {
            m_sampler.request_stop();
            m_sampler.join();
        }
        const qint64 peak = m_kernelMark ? statusField("VmHWM:") : std::max(m_peak.load(), residentBytes());
        return peak - m_base;
    }

    bool exact() const { return m_kernelMark; }

private:
    qint64 m_base;
    bool m_kernelMark = false;
    std::atomic<qint64> m_peak;
    // Declared last, so it is destroyed first: the jthread stops and joins while m_peak, which its
    // loop uses, still exists. The thread holds a pointer to this object, which therefore must
    // stay where it was built.
    std::jthread m_sampler;
};

// A search reply that is whole in itself: one track.
const QByteArray kOneTrack = "{\"response\":[1,{\"aid\":\"7\",\"owner_id\":\"-1\",\"artist\":\"Кино\",\"title\":\"Звезда\",\"url\":\"http://cdn/7.mp3\",\"duration\":\"200\"}]}";

// Writes each chunk as its size in hexadecimal, the data and a line break, so 20 bytes are
// announced as "14". The end is added untouched, which lets a caller finish properly with
// "0\r\n\r\n", with a false size or with nothing. An empty chunk would be written as size 0 and
// end the body early.
QByteArray chunked(const QList<QByteArray> &chunks, const QByteArray &end)
{
    QByteArray body;
    for (const QByteArray &chunk : chunks)
        body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    return body + end;
}

// The bytes hold the whole response, status line and headers included, so a test can break the
// framing itself.
Reply raw(const QByteArray &bytes)
{
    Reply reply;
    reply.raw = bytes;
    return reply;
}

} // namespace

// Servers that lie, cheat or break: every reply here is one that a hostile or broken server can
// send. Each test checks what it is about, and cleanup() checks for all of them that the callbacks
// came once, the activity counter is back at zero, no secret reached any log line (debug ones
// included) and the process stayed under 64 MB at its peak.
class HostileServersTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    std::optional<test::Root> m_root;
    std::unique_ptr<test::LogCapture> m_log;
    std::optional<ResidentRiseWatch> m_memory;
    int m_callbacks = 0;

    // Gives requests a token to carry, which is also what makes a leak into the log possible to
    // detect.
    void signIn()
    {
        Keychain::standard().setValue(UD_TOKEN_VK, kToken);
        UserDefaults::standard().setString(UD_USER_ID_VK, QStringLiteral("42"));
    }

    // Both outcomes add to the same counter, so a count of 1 means that exactly one of the two
    // callbacks ran, and ran once. The pointers are written when the reply arrives, so what they
    // point to must live until then.
    void search(bool *succeeded, QList<CMusicPtr> *musics = nullptr)
    {
        ZRService::sharedService().vkSearchString(
            QStringLiteral("q"),
            [this, succeeded, musics](const QList<CMusicPtr> &found) {
                ++m_callbacks;
                *succeeded = true;
                if (musics)
                    *musics = found;
            },
            [this, succeeded] {
                ++m_callbacks;
                *succeeded = false;
            });
    }

    static CMusicPtr track(const QString &mID, const QString &url)
    {
        auto music = std::make_shared<CMusic>();
        music->setMID(mID);
        music->setTitle(QStringLiteral("Песня ") + mID);
        music->setArtist(QStringLiteral("Кино"));
        music->setUrlString(url);
        return music;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // Set before the first root exists, as initTestCase() runs ahead of init(), so the
        // services find the local addresses when they are built.
        qputenv("ZARNIK_VK_API_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_REMOTE_CONFIG_URL", m_server.baseURL().toUtf8());
        // Debug lines too must never carry a secret.
        QLoggingCategory::setFilterRules(QStringLiteral("zarnik.*.debug=true"));
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_root.emplace();
        signIn();
        m_callbacks = 0;
        m_log = std::make_unique<test::LogCapture>();
        malloc_trim(0); // what earlier tests freed is not this one's
        // The watch starts last, so the root, the sign-in and the log capture are part of its base
        // and not of the rise.
        m_memory.emplace();
    }

    void cleanup()
    {
        // Both counters are polled first. Measuring while a request was still running could miss
        // its peak and the lines it has yet to log.
        QTRY_COMPARE(m_root->networkActivity().activityCount(), 0);
        QTRY_COMPARE(m_root->httpClient().runningOperationCount(), 0);
        const qint64 rise = m_memory->rise();
        qInfo("resident memory rose by %lld MiB (%s)", rise >> 20, m_memory->exact() ? "kernel mark" : "sampled");
        QVERIFY2(rise < kRiseLimit, qPrintable(QStringLiteral("resident memory rose by %1 MiB").arg(rise >> 20)));
        for (const QString &message : m_log->messages()) {
            for (const QString &secret : {kToken, kPassword, QStringLiteral("sess-K3Y")})
                QVERIFY2(!message.contains(secret), qPrintable(message));
        }
        m_log.reset();
        m_root.reset();
    }

    // Framing that does not hold is a failed request, never a shorter body taken for the whole.
    void framingErrorsFailTheSearch_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("succeeds");
        // In the broken chunked rows the first chunk already holds a complete JSON answer. A
        // client that stopped at the bad size and used what it had would report success, so the
        // framing alone decides the outcome.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        const QByteArray chunkedHead = head + "Transfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("chunk size zz") << raw(chunkedHead + chunked({kOneTrack}, "zz\r\nmore\r\n0\r\n\r\n")) << false;
        QTest::newRow("chunk size -5") << raw(chunkedHead + chunked({kOneTrack}, "-5\r\nmore\r\n0\r\n\r\n")) << false;
        // This size is the largest unsigned 64-bit number. Read as a signed one it becomes -1, and
        // adding anything to it wraps around.
        QTest::newRow("chunk size 2^64-1") << raw(chunkedHead + chunked({kOneTrack}, "ffffffffffffffff\r\nmore\r\n0\r\n\r\n"))
                                           << false;
        QTest::newRow("no final chunk") << raw(chunkedHead + chunked({kOneTrack}, "")) << false;
        // One length is right and the other is 5, so picking either of them without complaint
        // would hide the contradiction.
        QTest::newRow("two Content-Length values")
            << raw(head + "Content-Length: " + QByteArray::number(kOneTrack.size()) + "\r\nContent-Length: 5\r\n\r\n" + kOneTrack)
            << false;
        // The same helper with a proper end, cut after 20 bytes in the middle of the JSON. It
        // shows that the failures above come from the framing and not from how the replies are
        // built.
        QTest::newRow("sound chunks") << raw(chunkedHead + chunked({kOneTrack.left(20), kOneTrack.mid(20)}, "0\r\n\r\n"))
                                      << true;
        // An interim 1xx response comes before the real one and has to be skipped, not taken for
        // the answer.
        QTest::newRow("103 Early Hints first")
            << raw("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" + head + "Content-Length: "
                   + QByteArray::number(kOneTrack.size()) + "\r\n\r\n" + kOneTrack)
            << true;
    }

    void framingErrorsFailTheSearch()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, succeeds);
        m_server.route(QStringLiteral("/method/audio.search"), reply);
        // Starts as the opposite of what is expected, so the comparison passes only if a callback
        // has written it.
        bool succeeded = !succeeds;
        QList<CMusicPtr> musics;
        search(&succeeded, &musics);
        QTRY_COMPARE(m_callbacks, 1);
        QCOMPARE(succeeded, succeeds);
        if (succeeds)
            QCOMPARE(musics.size(), 1);
        QTRY_COMPARE(m_root->networkActivity().activityCount(), 0);
        // Counted again after the activity has ended, to catch a second callback that comes late.
        QCOMPARE(m_callbacks, 1);
    }

    // A download cut short by broken framing is no favourite.
    void framingErrorsMakeNoFavourite()
    {
        UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), true);
        // The 50000 bytes arrive whole before the false size, so the download fails with data
        // already received, and that data must not be kept as a track.
        const QByteArray audio(50000, 'a');
        m_server.route(QStringLiteral("/t.mp3"),
                       raw("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nTransfer-Encoding: chunked\r\n\r\n"
                           + chunked({audio}, "zz\r\n")));
        const CMusicPtr music = track(QStringLiteral("501"), m_server.url(QStringLiteral("/t.mp3")).toString());
        ZRDownloader &downloader = m_root->downloader();
        downloader.downloadMusic(music);
        QTRY_COMPARE(downloader.getMusicDownloadingStateForMusic(music), ZRMusicDownloadingStateNone);
        QVERIFY(!downloader.currentDownloadingMusic());
    }

    // A reply that declares an entity and uses it twenty thousand times asks for gigabytes.
    void xmlEntitiesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The entity is 102400 bytes and is used 20000 times, which expands to about 2 billion
        // bytes from a body of some 160 KB. A size limit on the reply alone would not notice it.
        const QByteArray entity(100 * 1024, 'e');
        QByteArray uses;
        for (int i = 0; i < 20000; ++i)
            uses += "&e;";
        QTest::newRow("one large entity used often")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE lfm [<!ENTITY e \"" + entity + "\">]><lfm status=\"ok\"><session><name>"
                          + uses + "</name><key>sess-K3Y</key></session></lfm>");
        // A parser that resolved this entity would put the contents of a local file into the user
        // name.
        QTest::newRow("an external entity")
            << QByteArray("<!DOCTYPE lfm [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><lfm status=\"ok\"><session>"
                          "<name>&x;</name><key>sess-K3Y</key></session></lfm>");
    }

    void xmlEntitiesAreRefused()
    {
        QFETCH(QByteArray, body);
        Reply reply = Reply::text(body);
        reply.contentType = "text/xml";
        m_server.route(QStringLiteral("/2.0/"), reply);
        std::optional<LastFMError> error;
        m_root->lastFMClient().getSessionForUser(
            QStringLiteral("listener"), kPassword, [this](const QVariantMap &) { ++m_callbacks; },
            [this, &error](const LastFMError &e) {
                ++m_callbacks;
                error = e;
            });
        QTRY_COMPARE(m_callbacks, 1);
        QVERIFY(error);
        // The refusal must come as a decoding error. Both bodies are otherwise proper sessions, so
        // nothing but the entity stands in the way of a sign-in.
        QCOMPARE(error->code, int(HTTPError::CannotDecodeContent));
    }

    // VK may repeat a request's parameters, the token among them, in its reply.
    void repeatedTokenStaysOutOfTheLog_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The two rows place the token differently. Here the name and the value are separate JSON
        // fields, while the next row has them joined as name=value inside a longer string, so one
        // simple pattern would not catch both.
        QTest::newRow("request_params of an error")
            << QByteArray("{\"error\":{\"error_code\":5,\"error_msg\":\"User authorization failed\",\"request_params\":["
                          "{\"key\":\"oauth\",\"value\":\"1\"},{\"key\":\"method\",\"value\":\"wall.post\"},{\"key\":\"access_token\",\"value\":\""
                          + kToken.toUtf8() + "\"}]}}");
        QTest::newRow("a body echoing the query")
            << QByteArray("{\"response\":{\"post_id\":1},\"echo\":\"message=hi&access_token=" + kToken.toUtf8() + "&v=5\"}");
    }

    void repeatedTokenStaysOutOfTheLog()
    {
        QFETCH(QByteArray, body);
        // Reply logging is switched on for this test, since without it there would be no logged
        // body to examine. The usual rules return at the end.
        QLoggingCategory::setFilterRules(QStringLiteral("zarnik.*.debug=true\nzarnik.services.vk.replies.debug=true"));
        m_server.route(QStringLiteral("/method/wall.post"), Reply::json(body));
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(body));
        // Either callback counts, because one row answers with an error and the other with a post.
        m_root->service().vkPostMusic(track(QStringLiteral("7"), QStringLiteral("http://cdn/7.mp3")), QStringLiteral("hi"),
                                      [this] { ++m_callbacks; }, [this] { ++m_callbacks; });
        QTRY_COMPARE(m_callbacks, 1);
        m_root->vk().logout();
        QVERIFY(m_server.waitForRequests(2));
        // Both requests, the post and the logout, must have finished before the log is searched,
        // or the second reply might not be in it yet.
        QTRY_COMPARE(m_root->httpClient().runningOperationCount(), 0);
        QVERIFY(m_log->contains(QStringLiteral("<redacted>"))); // the reply was logged, without the token
        QLoggingCategory::setFilterRules(QStringLiteral("zarnik.*.debug=true"));
    }

    // What a reply costs in memory is bounded, whatever its size and however it arrives.
    void memoryStaysBounded_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("kept"); // results the reader keeps

        // Begins with a comma, because it is repeated after an array that is already open and has
        // a first element. It is 92 bytes long, so 10000 of them make about 0.9 MB and 40000 about
        // 3.7 MB.
        const QByteArray track = ",{\"aid\":\"1\",\"owner_id\":\"1\",\"artist\":\"A\",\"title\":\"T\",\"url\":\"http://cdn/x.mp3\",\"duration\":\"1\"}";
        // Sent a byte at a time: the client must not spend a buffer on each piece.
        const qint64 slowBytes = qEnvironmentVariableIntValue("ZARNIK_HOSTILE_SLOW_BYTES") > 0
                                     ? qEnvironmentVariableIntValue("ZARNIK_HOSTILE_SLOW_BYTES")
                                     : 1024 * 1024;
        QByteArray slowBody = "{\"response\":[1";
        while (slowBody.size() < slowBytes)
            slowBody += track;
        slowBody += "]}";
        Reply slow = Reply::json(slowBody);
        slow.trickleMs = 1;
        // Pieces of 1024 bytes cut the default body into a little over a thousand parts.
        slow.trickleBytes = 1024;
        QTest::newRow("a byte at a time") << slow << QStringLiteral("/method/audio.search") << true << 1;

        Reply huge = Reply::json("{\"response\":[1");
        huge.repeatUnit = track;
        // The body is described by a unit and a count, here about 2.28 million tracks, instead of
        // being built. The server runs in this same process, so a 200 MB array would itself count
        // as a rise.
        huge.repeatCount = 200LL * 1024 * 1024 / track.size();
        huge.repeatTail = "]}";
        QTest::newRow("200 MB of valid JSON") << huge << QStringLiteral("/method/audio.search") << false << 0;

        const QByteArray similar = ",{\"name\":\"T\",\"artist\":{\"name\":\"A\"},\"image\":[{\"#text\":\"http://img/x.png\",\"size\":\"extralarge\"}]}";
        Reply millions = Reply::json("{\"similartracks\":{\"track\":[{\"name\":\"T\",\"artist\":{\"name\":\"A\"}}");
        // At 94 bytes a unit, the million tracks come to about 94 MB. The two rows below copy this
        // reply and change the count alone.
        millions.repeatUnit = similar;
        millions.repeatCount = 1000000;
        millions.repeatTail = "]}}";
        QTest::newRow("a million similar tracks") << millions << QStringLiteral("/2.0/") << false << 0;
        Reply many = millions;
        many.repeatCount = 60000; // about 5 MB: within the size cap, but many times its size in memory
        QTest::newRow("sixty thousand similar tracks") << many << QStringLiteral("/2.0/") << false << 0;
        Reply some = millions;
        some.repeatCount = 2000;
        // The reply lists 2001 tracks and is accepted, but the reader keeps no more than its own
        // fixed number.
        QTest::newRow("two thousand similar tracks") << some << QStringLiteral("/2.0/") << true
                                                     << int(ZRLastFM::kSimilarCount);
        // The number at the front is the same here and in the next reply and does not match the
        // tracks that follow. The two rows differ in how many tracks are sent: 40000 are refused
        // and 10000 accepted.
        Reply searchResults = Reply::json("{\"response\":[100000");
        searchResults.repeatUnit = track;
        searchResults.repeatCount = 40000;
        searchResults.repeatTail = "]}";
        QTest::newRow("forty thousand search results") << searchResults << QStringLiteral("/method/audio.search") << false
                                                       << 0;
        Reply library = Reply::json("{\"response\":[100000");
        library.repeatUnit = track;
        library.repeatCount = 10000; // a large library of the same track: one kept
        library.repeatTail = "]}";
        QTest::newRow("ten thousand search results") << library << QStringLiteral("/method/audio.search") << true << 1;
    }

    void memoryStaysBounded()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, path);
        QFETCH(bool, succeeds);
        QFETCH(int, kept);
        m_server.route(path, reply);
        bool succeeded = !succeeds;
        // No result can be -1, so this value shows that the callback never ran.
        int results = -1;
        // The path decides which reader is under test: the Last.fm one for "/2.0/", the VK search
        // for the other.
        if (path == u"/2.0/") {
            m_root->lastFM().getSimilarForTrack(QStringLiteral("T"), QStringLiteral("A"),
                                                [&](const std::optional<QVariantList> &similar) {
                ++m_callbacks;
                succeeded = similar.has_value();
                // A refused reply comes as no list at all, which is different from a list that is
                // empty.
                results = similar ? int(similar->size()) : 0;
            });
        } else {
            QList<CMusicPtr> musics;
            search(&succeeded, &musics);
            // The wait stands inside this block because the callback writes through the address of
            // musics, which ends with the block. The wait further down then passes at once for a
            // search and serves the Last.fm branch. A minute is allowed, as the larger replies
            // take longer than the usual polling time.
            QTRY_COMPARE_WITH_TIMEOUT(m_callbacks, 1, 60000);
            results = int(musics.size());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_callbacks, 1, 60000);
        QCOMPARE(succeeded, succeeds);
        if (succeeds)
            QCOMPARE(results, kept);
    }

    // A server that sends a byte now and then never trips the no-progress rule, but it cannot hold
    // the download queue: the floor on throughput fails it and the next download starts.
    void trickleDoesNotHoldTheQueue()
    {
        UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), true);
        // One byte every 200 ms is 5 bytes a second, far under a floor of 1024. Without the floor,
        // the 100000 bytes would need 20000 seconds, more than five hours.
        m_root->httpClient().setThroughputFloor(1024, 1500);
        Reply trickle = Reply::text(QByteArray(100000, 't'));
        trickle.trickleMs = 200;
        trickle.trickleBytes = 1;
        m_server.route(QStringLiteral("/slow.mp3"), trickle);
        m_server.route(QStringLiteral("/next.mp3"), Reply::text(QByteArray(20000, 'n')));
        const CMusicPtr slow = track(QStringLiteral("601"), m_server.url(QStringLiteral("/slow.mp3")).toString());
        const CMusicPtr next = track(QStringLiteral("602"), m_server.url(QStringLiteral("/next.mp3")).toString());
        ZRDownloader &downloader = m_root->downloader();
        downloader.downloadMusic(slow);
        downloader.downloadMusic(next);
        // Shows that the second track really is held up behind the first; otherwise its later
        // success would say nothing about the queue.
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(next), ZRMusicDownloadingStateWaiting);
        QTRY_COMPARE_WITH_TIMEOUT(downloader.getMusicDownloadingStateForMusic(next), ZRMusicDownloadingStateDownloaded, 15000);
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(slow), ZRMusicDownloadingStateNone);
        QFile::remove(next->filePath());
        QFile::remove(slow->filePath());
    }

    // The Last.fm password never follows a redirect to another origin.
    void credentialsStayWithTheirOrigin_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("307 to another origin") << false;
        QTest::newRow("307 within the origin") << true;
    }

    // A 307 asks for the same method and body again, so following it would send the password once
    // more. Both targets would answer with a valid session, so a sign-in tells that the redirect
    // was followed.
    void credentialsStayWithTheirOrigin()
    {
        QFETCH(bool, sameOrigin);
        // A second server listens on another port, and a different port makes a different origin.
        TestHTTPServer elsewhere;
        QVERIFY(elsewhere.isListening());
        Reply session = Reply::text("<lfm status=\"ok\"><session><name>l</name><key>sess-K3Y</key></session></lfm>");
        session.contentType = "text/xml";
        elsewhere.route(QStringLiteral("/2.0/"), session);
        m_server.route(QStringLiteral("/moved/"), session);
        Reply moved = Reply::text("moved", 307);
        // The target within the origin is given as a bare path, the other as a full address.
        moved.headers.append({"Location", sameOrigin ? QByteArray("/moved/") : elsewhere.url(QStringLiteral("/2.0/")).toEncoded()});
        m_server.route(QStringLiteral("/2.0/"), moved);
        bool signedIn = false;
        m_root->lastFMClient().getSessionForUser(
            QStringLiteral("l"), kPassword,
            [&](const QVariantMap &) {
                ++m_callbacks;
                signedIn = true;
            },
            [&](const LastFMError &) { ++m_callbacks; });
        QTRY_COMPARE(m_callbacks, 1);
        QCOMPARE(signedIn, sameOrigin);
        // Must hold in both rows: the other server is not to be contacted at all, not even without
        // the password.
        QCOMPARE(elsewhere.requestCount(), 0);
        // Within the origin the form has to arrive complete, password included, at the new path.
        if (sameOrigin)
            QCOMPARE(m_server.requestsTo(QStringLiteral("/moved/")).value(0).formValue(QStringLiteral("password")), kPassword);
    }

    // Ids that map to one file name share the file: it goes with the last of them.
    void favouritesSharingAFileKeepIt()
    {
        UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), false);
        ZRDownloader &downloader = m_root->downloader();
        QList<CMusicPtr> sharing;
        // The three ids differ only in one character, and the check below confirms that the first
        // and the last give the same path.
        for (const QString &mID : {QStringLiteral("A.B"), QStringLiteral("A/B"), QStringLiteral("A_B")}) {
            sharing << track(mID, QStringLiteral("http://cdn/") + mID);
            downloader.downloadMusic(sharing.last());
        }
        const QString file = sharing.first()->filePath();
        QCOMPARE(sharing.last()->filePath(), file);
        // The test writes the file itself, so no download has to take place for the tracks to
        // count as present.
        QFile audio(file);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write("ID3");
        audio.close();
        // The tracks go one at a time. After the first and second removal another favourite still
        // uses the file, so it must stay, and the third track still reads as downloaded. The last
        // removal has to delete it.
        downloader.cancelDownloadingOrRemoveMusic(sharing.at(0));
        QVERIFY(QFile::exists(file));
        downloader.cancelDownloadingOrRemoveMusic(sharing.at(1));
        QVERIFY(QFile::exists(file));
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(sharing.at(2)), ZRMusicDownloadingStateDownloaded);
        downloader.cancelDownloadingOrRemoveMusic(sharing.at(2));
        QVERIFY(!QFile::exists(file));
    }
};

ZARNIK_TEST_MAIN(HostileServersTest)
#include "tst_hostileservers.moc"
