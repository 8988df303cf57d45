#include "AudioQueuePlayer.h"

#include "AudioFixtures.h"
#include "Certificates.h"
#include "DocumentsDirectory.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "PacedStreamServer.h"
#include "TestSoundServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <memory>
#include <random>

Q_DECLARE_METATYPE(AudioQueuePlayer::RepeatMode)
Q_DECLARE_METATYPE(AudioQueuePlayer::Order)

namespace {

constexpr int kWait = 15000;

// What the handlers saw, in order: "current:<location>", "ready", "itemReady", "rate:<r>",
// "loaded", "failed", "end".
struct Recorder {
    QStringList events;
    QStringList currentItems;
    double lastLoaded = 0;
    std::atomic<bool> getterOnMainThread{false};
    std::atomic<int> getterCalls{0};

    int count(const QString &event) const { return int(events.count(event)); }
};

std::unique_ptr<AudioQueuePlayer> makePlayer(Recorder &r)
{
    AudioQueuePlayer::Handlers handlers;
    handlers.readyToPlay = [&r] { r.events << QStringLiteral("ready"); };
    handlers.rateChanged = [&r](double rate) { r.events << QStringLiteral("rate:") + QString::number(rate); };
    handlers.currentItemChanged = [&r](const QString &location) {
        r.events << QStringLiteral("current:") + location;
        r.currentItems << location;
    };
    handlers.itemReadyToPlay = [&r] { r.events << QStringLiteral("itemReady"); };
    handlers.loadedTimeChanged = [&r](double seconds) {
        r.events << QStringLiteral("loaded");
        r.lastLoaded = seconds;
    };
    handlers.failed = [&r](const QString &) { r.events << QStringLiteral("failed"); };
    handlers.reachedEnd = [&r] { r.events << QStringLiteral("end"); };
    return std::make_unique<AudioQueuePlayer>(handlers);
}

void setList(AudioQueuePlayer &player, Recorder &r, const QStringList &locations)
{
    QThread *mainThread = QThread::currentThread();
    player.setItemSource(
            [&r, locations, mainThread](int index) {
                r.getterOnMainThread = r.getterOnMainThread || QThread::currentThread() == mainThread;
                ++r.getterCalls;
                return locations.value(index);
            },
            int(locations.size()));
}

// Processes that keep every core busy while they live.
class BusyLoad
{
public:
    explicit BusyLoad(int processes)
    {
        for (int n = 0; n < processes; ++n) {
            auto process = std::make_unique<QProcess>();
            // They go with the test, also when it is killed.
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            process->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_processes.push_back(std::move(process));
        }
    }
    ~BusyLoad()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool isRunning() const
    {
        return std::all_of(m_processes.begin(), m_processes.end(),
                           [](const auto &process) { return process->waitForStarted(5000); });
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The longest the event loop went without running a 5 ms timer.
class EventLoopWatchdog
{
public:
    EventLoopWatchdog()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longestMs = std::max(m_longestMs, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestGapMs()
    {
        m_longestMs = std::max(m_longestMs, m_clock.elapsed());
        return m_longestMs;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestMs = 0;
};

int stressChanges()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("ZARNIK_STRESS_CHANGES", &ok);
    return ok && count > 0 ? count : 100;
}

} // namespace

class TestAudioQueuePlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    test::TestHTTPServer m_server;
    test::PacedStreamServer m_paced;
    QString m_docs;

    QString track(int n) const { return m_docs + QStringLiteral("/t%1.mp3").arg(n); }

private Q_SLOTS:
    void initTestCase()
    {
        m_sound = std::make_unique<test::TestSoundServer>(); // before Qt Multimedia starts
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY(m_server.isListening());
        m_docs = documentsDirectory();
        const QByteArray shortTrack = test::trackData(0.5);
        QVERIFY(!shortTrack.isEmpty());
        for (int n = 0; n < 3; ++n)
            QVERIFY(test::writeFile(track(n), shortTrack));
        const QByteArray sixSeconds = test::trackData(6);
        QVERIFY(test::writeFile(m_docs + QStringLiteral("/long.mp3"), sixSeconds));
        test::PacedStreamServer::Stream whole;
        whole.body = sixSeconds;
        m_paced.route(QStringLiteral("/p/long.mp3"), whole);
        test::Reply noRanges;
        noRanges.body = sixSeconds;
        noRanges.contentType = "audio/mpeg";
        m_server.route(QStringLiteral("/s/long.mp3"), noRanges);
        QVERIFY(test::writeFile(m_docs + QStringLiteral("/notaudio.mp3"), QByteArray(4000, 'x')));

        test::Reply stream;
        stream.body = shortTrack;
        stream.contentType = "audio/mpeg";
        m_server.route(QStringLiteral("/s/a.mp3"), stream);
        test::Reply text = test::Reply::text(QByteArray(4000, 'x'));
        m_server.route(QStringLiteral("/s/text.mp3"), text);
        test::Reply stall;
        stall.mode = test::Reply::Mode::Stall;
        m_server.route(QStringLiteral("/s/stall.mp3"), stall);

        // For the quick changes: files, a stream that trickles slower than it plays, one that
        // stalls after a few bytes; anything else on that server answers 404.
        QVERIFY(m_paced.isListening());
        const QByteArray threeSeconds = test::trackData(3);
        for (int n = 0; n < 3; ++n)
            QVERIFY(test::writeFile(m_docs + QStringLiteral("/q%1.mp3").arg(n), threeSeconds));
        test::PacedStreamServer::Stream trickle;
        trickle.body = threeSeconds;
        trickle.bytesPerSecond = std::max<qint64>(1000, threeSeconds.size() / 6); // half as fast as it plays
        m_paced.route(QStringLiteral("/p/trickle.mp3"), trickle);
        test::PacedStreamServer::Stream stalling;
        stalling.body = threeSeconds;
        stalling.stallAfter = 600;
        m_paced.route(QStringLiteral("/p/stall.mp3"), stalling);
    }

    // The current item is reported with its location exactly as given; it loads, plays and, the
    // only item with repeat none, ends the list.
    void playsAndReportsTheLocationAsGiven_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("local");
        QTest::newRow("file path") << track(0) << true;
        QTest::newRow("file address") << QStringLiteral("file://") + track(1) << true;
        QTest::newRow("stream") << m_server.baseURL() + QStringLiteral("/s/a.mp3?sig=%7e1&x") << false;
        QTest::newRow("stream, upper-case scheme")
                << QStringLiteral("HTTP://127.0.0.1:%1/s/a.mp3").arg(m_server.port()) << false;
    }

    void playsAndReportsTheLocationAsGiven()
    {
        QFETCH(QString, location);
        QFETCH(bool, local);
        Recorder r;
        auto player = makePlayer(r);
        player->setRepeatMode(AudioQueuePlayer::RepeatMode::None);
        setList(*player, r, {location});
        player->fetchAndPlay(0);
        QCOMPARE(player->status(), AudioQueuePlayer::Status::Buffering);

        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        QCOMPARE(r.currentItems, QStringList{location});
        QCOMPARE(player->currentItemLocation(), location);
        QVERIFY(!r.getterOnMainThread);
        QCOMPARE(r.events.first(), QStringLiteral("current:") + location);
        QCOMPARE(r.count(QStringLiteral("ready")), 1);
        QCOMPARE(r.count(QStringLiteral("itemReady")), 1);
        QVERIFY(r.events.indexOf(QStringLiteral("ready")) < r.events.indexOf(QStringLiteral("itemReady")));
        QVERIFY(r.events.contains(QStringLiteral("rate:1")));

        QTRY_COMPARE_WITH_TIMEOUT(r.count(QStringLiteral("end")), 1, kWait);
        QCOMPARE(player->status(), AudioQueuePlayer::Status::ForcedPause);
        QCOMPARE(r.events.last(), QStringLiteral("end"));
        QVERIFY(r.events.contains(QStringLiteral("rate:0")));
        // A file is there as a whole; of a stream, at least what has played.
        if (local)
            QVERIFY2(qAbs(r.lastLoaded - 0.5) < 0.15, qPrintable(QString::number(r.lastLoaded)));
        else
            QVERIFY(r.lastLoaded > 0.3);
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
        QCOMPARE(r.currentItems.size(), 1);
    }

    // At the end of the last item: all wraps to the first, none ends, one plays it again.
    void endOfTheLastItem_data()
    {
        QTest::addColumn<AudioQueuePlayer::RepeatMode>("repeat");
        QTest::newRow("all") << AudioQueuePlayer::RepeatMode::All;
        QTest::newRow("none") << AudioQueuePlayer::RepeatMode::None;
        QTest::newRow("one") << AudioQueuePlayer::RepeatMode::One;
    }

    void endOfTheLastItem()
    {
        QFETCH(AudioQueuePlayer::RepeatMode, repeat);
        Recorder r;
        auto player = makePlayer(r);
        player->setRepeatMode(repeat);
        setList(*player, r, {track(0), track(1), track(2)});
        player->fetchAndPlay(2);

        switch (repeat) {
        case AudioQueuePlayer::RepeatMode::All:
            QTRY_COMPARE_WITH_TIMEOUT(r.currentItems, (QStringList{track(2), track(0)}), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
            QCOMPARE(r.count(QStringLiteral("end")), 0);
            break;
        case AudioQueuePlayer::RepeatMode::None:
            QTRY_COMPARE_WITH_TIMEOUT(r.count(QStringLiteral("end")), 1, kWait);
            QCOMPARE(r.currentItems, QStringList{track(2)});
            QCOMPARE(player->status(), AudioQueuePlayer::Status::ForcedPause);
            break;
        case AudioQueuePlayer::RepeatMode::One:
            // It stops at its end and starts again, three times over; the item stays current.
            QTRY_VERIFY_WITH_TIMEOUT(r.count(QStringLiteral("rate:1")) >= 3, 2 * kWait);
            QCOMPARE(r.currentItems, QStringList{track(2)});
            QCOMPARE(r.count(QStringLiteral("end")), 0);
            QCOMPARE(r.count(QStringLiteral("itemReady")), 1);
            break;
        }
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
    }

    // Next past the last item with repeat none: a forced pause and the end first, then the first
    // item, which loads but does not start until the forced pause is cleared.
    void nextPastTheLastItemWithRepeatNone()
    {
        Recorder r;
        auto player = makePlayer(r);
        player->setRepeatMode(AudioQueuePlayer::RepeatMode::None);
        setList(*player, r, {m_docs + QStringLiteral("/long.mp3"), track(1)});
        player->fetchAndPlay(1);
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        r.events.clear();

        player->playNext();
        QCOMPARE(r.events.value(0), QStringLiteral("rate:0"));
        QCOMPARE(r.events.value(1), QStringLiteral("end"));
        QVERIFY(player->isForcedPause());
        QTRY_COMPARE_WITH_TIMEOUT(r.count(QStringLiteral("itemReady")), 1, kWait);
        QCOMPARE(r.currentItems.last(), m_docs + QStringLiteral("/long.mp3"));
        QCOMPARE(player->status(), AudioQueuePlayer::Status::ForcedPause);
        QTest::qWait(300);
        QCOMPARE(player->currentPlaybackTime(), 0.0);

        player->setForcedPause(false);
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > 0, kWait);

        // Previous at the first item without repeat all starts it again: no new item.
        const qsizetype items = r.currentItems.size();
        player->playPrevious();
        QTRY_VERIFY(player->currentPlaybackTime() < 0.3);
        QCOMPARE(r.currentItems.size(), items);
        // With repeat all it goes round to the last item.
        player->setRepeatMode(AudioQueuePlayer::RepeatMode::All);
        player->playPrevious();
        QTRY_COMPARE_WITH_TIMEOUT(r.currentItems.last(), track(1), kWait);
    }

    // A seek lands where it was asked to, at once as far as the playback time tells, and playing
    // goes on from there; in a stream, through a range request. A stream whose server takes no
    // ranges plays on where it was.
    void seek_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("seekable");
        QTest::newRow("file") << m_docs + QStringLiteral("/long.mp3") << true;
        QTest::newRow("stream") << m_paced.baseURL() + QStringLiteral("/p/long.mp3") << true;
        QTest::newRow("stream without ranges") << m_server.baseURL() + QStringLiteral("/s/long.mp3") << false;
    }

    void seek()
    {
        QFETCH(QString, location);
        QFETCH(bool, seekable);
        Recorder r;
        auto player = makePlayer(r);
        setList(*player, r, {location});
        player->fetchAndPlay(0);
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > 0.2, kWait);
        player->seekToTime(4);
        if (seekable) {
            QCOMPARE(player->currentPlaybackTime(), 4.0);
            QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > 4.3, kWait);
            QVERIFY(player->currentPlaybackTime() < 5.5);
        } else {
            const double position = player->currentPlaybackTime();
            QVERIFY(position < 3);
            QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > position + 0.3, kWait);
        }
        QCOMPARE(player->status(), AudioQueuePlayer::Status::Playing);
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
        QCOMPARE(r.currentItems.size(), 1);
    }

    // Every failure is reported once, the player stays usable and plays the next item asked for.
    void failures_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("stream answers 404") << m_server.baseURL() + QStringLiteral("/s/missing.mp3");
        QTest::newRow("stream is no audio") << m_server.baseURL() + QStringLiteral("/s/text.mp3");
        QTest::newRow("server stalls") << m_server.baseURL() + QStringLiteral("/s/stall.mp3");
        QTest::newRow("file is no audio") << m_docs + QStringLiteral("/notaudio.mp3");
        QTest::newRow("missing file") << m_docs + QStringLiteral("/none.mp3");
        QTest::newRow("file outside the documents") << QStringLiteral("/etc/hosts");
        QTest::newRow("file address outside the documents") << QStringLiteral("file:///etc/hosts");
        QTest::newRow("escape from the documents") << m_docs + QStringLiteral("/../../../../etc/hosts");
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/a.mp3");
        QTest::newRow("no host") << QStringLiteral("http:///a.mp3");
    }

    void failures()
    {
        QFETCH(QString, location);
        Recorder r;
        auto player = makePlayer(r);
        player->setStallTimeout(1500);
        setList(*player, r, {location, track(0)});
        player->fetchAndPlay(0);
        QTRY_COMPARE_WITH_TIMEOUT(r.count(QStringLiteral("failed")), 1, kWait);
        QCOMPARE(r.currentItems, QStringList{location});
        QCOMPARE(player->status(), AudioQueuePlayer::Status::Other);
        QCOMPARE(r.count(QStringLiteral("end")), 0);
        QTest::qWait(200);
        QCOMPARE(r.count(QStringLiteral("failed")), 1);

        player->setStallTimeout(30000); // a busy machine must not fail the good item
        player->fetchAndPlay(1);
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        QCOMPARE(r.count(QStringLiteral("failed")), 1);
    }

    // An https stream is verified against the authorities the player is given: under a run's own
    // authority it plays once that authority is given, and fails under the system's alone.
    void httpsStreamsAreVerifiedAgainstTheGivenAuthorities_data()
    {
        QTest::addColumn<bool>("given");
        QTest::newRow("the run's authority") << true;
        QTest::newRow("the system's") << false;
    }

    void httpsStreamsAreVerifiedAgainstTheGivenAuthorities()
    {
        QFETCH(bool, given);
        QTemporaryDir folder;
        QString error;
        const std::optional<standin::RunCertificates> certificates = standin::makeRunCertificates(folder.path(), &error);
        QVERIFY2(certificates, qPrintable(error));
        test::ServerOptions options;
        options.tls = certificates->serverConfiguration;
        test::TestHTTPServer secure(options);
        QVERIFY(secure.isListening());
        test::Reply stream;
        stream.body = test::trackData(0.5);
        stream.contentType = "audio/mpeg";
        secure.route(QStringLiteral("/s/a.mp3"), stream);

        Recorder r;
        auto player = makePlayer(r);
        if (given)
            player->setCertificateAuthorities(certificates->caPath);
        const QString location = secure.baseURL() + QStringLiteral("/s/a.mp3");
        setList(*player, r, {location});
        player->fetchAndPlay(0);
        if (given) {
            QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
            QCOMPARE(r.count(QStringLiteral("failed")), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(r.count(QStringLiteral("failed")), 1, kWait);
            QVERIFY(!r.events.contains(QStringLiteral("itemReady")));
        }
        QCOMPARE(secure.requestsTo(QStringLiteral("/s/a.mp3")).isEmpty(), !given);
    }

    // A getter without an answer: the item has no address; nothing plays and nothing fails.
    void itemWithoutAddress()
    {
        Recorder r;
        auto player = makePlayer(r);
        setList(*player, r, {QString()});
        player->fetchAndPlay(0);
        QTRY_COMPARE(r.currentItems.size(), 1);
        QVERIFY(r.currentItems.first().isNull());
        QCOMPARE(player->status(), AudioQueuePlayer::Status::Other);
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
    }

    // The keep-alive sound becomes the current item; its end moves nothing in the list.
    void keepAliveSound()
    {
        Recorder r;
        auto player = makePlayer(r);
        setList(*player, r, {track(0), track(1)});
        player->playKeepAliveSound();
        QCOMPARE(r.currentItems, QStringList{AudioQueuePlayer::keepAliveSoundLocation()});
        QVERIFY(AudioQueuePlayer::keepAliveSoundLocation().contains(QStringLiteral("point1sec")));
        QTRY_COMPARE_WITH_TIMEOUT(r.count(QStringLiteral("itemReady")), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(r.events.contains(QStringLiteral("rate:0")), kWait); // it has ended
        QTest::qWait(200);
        QCOMPARE(r.currentItems.size(), 1);
        QCOMPARE(r.count(QStringLiteral("end")), 0);
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
    }

    // An item dropped while its getter runs never becomes current; the getter is never called on
    // the main thread, which may be busy meanwhile.
    void droppedFetchNeverBecomesCurrent()
    {
        Recorder r;
        auto player = makePlayer(r);
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        QThread *mainThread = QThread::currentThread();
        const QStringList locations{track(0), track(1)};
        player->setItemSource(
                [=, &r](int index) {
                    r.getterOnMainThread = r.getterOnMainThread || QThread::currentThread() == mainThread;
                    if (index == 0) {
                        entered->release();
                        release->acquire();
                    }
                    return locations.value(index);
                },
                2);
        player->fetchAndPlay(0);
        QVERIFY(entered->tryAcquire(1, kWait));
        player->removeAllItems();
        QCOMPARE(player->status(), AudioQueuePlayer::Status::Other);
        release->release();
        player->fetchAndPlay(1);
        QThread::msleep(200); // the main thread is busy; the answer waits for it
        QTRY_COMPARE_WITH_TIMEOUT(r.currentItems, QStringList{track(1)}, kWait);
        QVERIFY(!r.getterOnMainThread);

        // The same for an item still being fetched when the queue behind the current one is dropped.
        release->release(); // no wait next time
        player->fetchAndPlay(0);
        player->removeQueuedItems();
        QTest::qWait(300);
        QCOMPARE(r.currentItems, QStringList{track(1)});
    }

    // The received time is what has been fetched: ahead of the playing point while the server
    // sends faster than the stream plays, never beyond what the server sent, still while the
    // server sends nothing, and on again when it goes on.
    void receivedTimeIsWhatWasFetched()
    {
        const double seconds = 20;
        const QByteArray body = test::trackData(seconds);
        QVERIFY(!body.isEmpty());
        test::PacedStreamServer::Stream fast;
        fast.body = body;
        fast.bytesPerSecond = qint64(1.5 * double(body.size()) / seconds);
        m_paced.route(QStringLiteral("/p/fast.mp3"), fast);
        Recorder r;
        auto player = makePlayer(r);
        setList(*player, r, {m_paced.baseURL() + QStringLiteral("/p/fast.mp3")});
        player->fetchAndPlay(0);
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        // The null sink may hold the position near its start for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > 0.5, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(r.lastLoaded > player->currentPlaybackTime() + 1, kWait);
        QVERIFY2(r.lastLoaded < seconds - 5, qPrintable(QString::number(r.lastLoaded)));

        m_paced.setHeld(true);
        const double sent = seconds * double(m_paced.bodyBytesSent()) / double(body.size());
        const double played = player->currentPlaybackTime();
        // What is on its way in the sockets still comes in, as fast as playback makes room.
        double held = -1;
        for (QElapsedTimer waited; held < 0 && (!waited.isValid() || waited.elapsed() < kWait);) {
            if (!waited.isValid())
                waited.start();
            const double before = r.lastLoaded;
            QTest::qWait(1000);
            if (r.lastLoaded == before)
                held = before;
        }
        QVERIFY(held >= 0);
        // The duration is an estimate at first: some slack.
        QVERIFY2(held <= sent * 1.15 + 0.3, qPrintable(QStringLiteral("%1 of %2").arg(held).arg(sent)));
        const qsizetype reports = r.count(QStringLiteral("loaded"));
        QTest::qWait(1500);
        QCOMPARE(r.lastLoaded, held);
        QCOMPARE(r.count(QStringLiteral("loaded")), reports);
        QVERIFY(player->currentPlaybackTime() > played + 0.3); // it played on from what it had

        m_paced.setHeld(false);
        QTRY_VERIFY_WITH_TIMEOUT(r.lastLoaded > held + 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(r.lastLoaded > seconds * 0.85, 2 * kWait);
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
    }

    // Item changes at random moments 0 to 50 ms apart, over files, streams that trickle, streams
    // that answer 404 and streams that stall, with busy processes on every core. The event loop
    // never waits 100 ms, every new current item is the one the queue rules give at that moment,
    // the last change plays, and nothing is left playing once the player goes.
    void quickChanges_data()
    {
        QTest::addColumn<AudioQueuePlayer::RepeatMode>("repeat");
        QTest::addColumn<AudioQueuePlayer::Order>("order");
        QTest::addColumn<QString>("changes"); // n next, p previous, i play index, l list replaced
        QTest::newRow("next and previous, repeat all")
                << AudioQueuePlayer::RepeatMode::All << AudioQueuePlayer::Order::List << QStringLiteral("nnnppi");
        QTest::newRow("past the ends, repeat none")
                << AudioQueuePlayer::RepeatMode::None << AudioQueuePlayer::Order::List << QStringLiteral("nnnppl");
        QTest::newRow("index and lists, repeat one")
                << AudioQueuePlayer::RepeatMode::One << AudioQueuePlayer::Order::List << QStringLiteral("iilnp");
        QTest::newRow("everything, random order")
                << AudioQueuePlayer::RepeatMode::All << AudioQueuePlayer::Order::Random << QStringLiteral("nnpil");
    }

    void quickChanges()
    {
        QFETCH(AudioQueuePlayer::RepeatMode, repeat);
        QFETCH(AudioQueuePlayer::Order, order);
        QFETCH(QString, changes);
        const int count = std::max(1, stressChanges() / 4); // the table shares the count
        std::mt19937 random(20261219u + quint32(changes.size()));

        // Lists of 1 to 6 items; every address is of its own, so each current item is known.
        int serial = 0;
        auto makeList = [&] {
            QStringList list;
            const int size = 1 + int(random() % 6);
            for (int n = 0; n < size; ++n) {
                const QString tag = QStringLiteral("?n=%1").arg(++serial);
                switch (random() % 4) {
                case 0:
                    list << m_docs + QStringLiteral("/q%1.mp3").arg(serial % 3);
                    if (list.count(list.last()) > 1)
                        list.last() = QStringLiteral("file://") + m_docs + QStringLiteral("/q%1.mp3").arg(serial % 3);
                    if (list.count(list.last()) > 1)
                        list.last() = m_paced.baseURL() + QStringLiteral("/p/trickle.mp3") + tag;
                    break;
                case 1:
                    list << m_paced.baseURL() + QStringLiteral("/p/trickle.mp3") + tag;
                    break;
                case 2:
                    list << m_paced.baseURL() + QStringLiteral("/p/missing.mp3") + tag;
                    break;
                default:
                    list << m_paced.baseURL() + QStringLiteral("/p/stall.mp3") + tag;
                    break;
                }
            }
            return list;
        };

        BusyLoad load(8);
        QVERIFY(load.isRunning());
        Recorder r;
        QStringList list = makeList();
        AudioQueue rules; // what the player has to do, worked out apart
        rules.setRepeatMode(repeat);
        rules.setOrder(order);
        // The same draws for both, in the same order.
        auto drawsFor = [](quint32 seed) {
            auto engine = std::make_shared<std::mt19937>(seed);
            return [engine](int bound) { return int((*engine)() % quint32(bound)); };
        };
        rules.setRandomSource(drawsFor(7));
        int staleItems = 0;
        int failuresOfPlayableItems = 0;
        auto expected = [&] { return rules.currentIndex() < 0 ? QString() : list.value(rules.currentIndex()); };

        std::unique_ptr<AudioQueuePlayer> player;
        {
            AudioQueuePlayer::Handlers handlers;
            handlers.currentItemChanged = [&](const QString &location) {
                r.currentItems << location;
                if (location != expected())
                    ++staleItems;
            };
            handlers.itemReadyToPlay = [&] { // as the application does
                player->setForcedPause(false);
                player->play();
            };
            handlers.failed = [&](const QString &) {
                r.events << QStringLiteral("failed");
                if (!expected().contains(QStringLiteral("/missing.mp3")))
                    ++failuresOfPlayableItems;
            };
            player = std::make_unique<AudioQueuePlayer>(handlers);
        }
        player->setRepeatMode(repeat);
        player->setOrder(order);
        player->setRandomSource(drawsFor(7));
        auto setSource = [&] {
            const QStringList locations = list;
            player->setItemSource([locations](int index) { return locations.value(index); }, int(locations.size()));
            rules.setItemCount(int(locations.size()));
        };
        auto follow = [&](const AudioQueue::Move &move) {
            if (move.kind == AudioQueue::Move::Kind::Play || move.kind == AudioQueue::Move::Kind::EndThenPlay)
                rules.setCurrentIndex(move.index);
        };
        setSource();
        rules.setCurrentIndex(0);
        player->fetchAndPlay(0);

        EventLoopWatchdog watchdog;
        for (int n = 0; n < count; ++n) {
            switch (changes.at(int(random() % quint32(changes.size()))).toLatin1()) {
            case 'n':
                follow(rules.next());
                player->playNext();
                break;
            case 'p':
                follow(rules.previous());
                player->playPrevious();
                break;
            case 'i': {
                const int index = int(random() % quint32(list.size()));
                rules.setCurrentIndex(index);
                player->fetchAndPlay(index);
                break;
            }
            default: {
                list = makeList();
                player->removeAllItems();
                setSource();
                const int index = int(random() % quint32(list.size()));
                rules.setCurrentIndex(index);
                player->fetchAndPlay(index);
                break;
            }
            }
            // A real event loop meanwhile: QTest::qWait sleeps in steps of its own.
            QEventLoop pause;
            QTimer::singleShot(int(random() % 51), Qt::PreciseTimer, &pause, &QEventLoop::quit);
            pause.exec();
        }

        {
            QEventLoop settle; // the last change settles, the watchdog still measuring
            QTimer::singleShot(500, Qt::PreciseTimer, &settle, &QEventLoop::quit);
            settle.exec();
        }
        const qint64 gap = watchdog.longestGapMs();

        // The last change ends as the rules say; then a file plays.
        QTRY_COMPARE_WITH_TIMEOUT(player->currentItemLocation(), expected(), kWait);
        list = {m_docs + QStringLiteral("/q0.mp3")};
        player->removeAllItems();
        setSource();
        rules.setCurrentIndex(0);
        player->fetchAndPlay(0);
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > 0.2, kWait);

        qInfo("%d changes, %lld items became current, longest event-loop gap %lld ms", count,
              qlonglong(r.currentItems.size()), qlonglong(gap));
        QCOMPARE(staleItems, 0);
        QCOMPARE(failuresOfPlayableItems, 0);
        QVERIFY2(gap < 100, qPrintable(QStringLiteral("the event loop stopped for %1 ms").arg(gap)));

        player.reset(); // waits for every pipeline to close
        if (m_sound->isRunning())
            QCOMPARE(m_sound->sinksOfPlayback(), QStringList());
    }

    // The outputs come from the sound server's announcements: one plugged in while playing shows
    // up through the signal, playback moves to it and goes on there; unplugging it pauses by
    // force, reported through the rate handler, and playback can go on through the default.
    void outputDevices()
    {
        if (!m_sound->isRunning())
            QSKIP("needs the private sound server");
        Recorder r;
        auto player = makePlayer(r);
        QSignalSpy devicesChanged(player.get(), &AudioQueuePlayer::outputDevicesChanged);
        QSignalSpy deviceChanged(player.get(), &AudioQueuePlayer::outputDeviceChanged);
        QCOMPARE(player->outputDevice().id, QStringLiteral("zarnik_null"));
        QVERIFY(player->outputDevice().isDefault);
        QCOMPARE(player->outputDevice().description, QStringLiteral("Speakers"));
        setList(*player, r, {m_docs + QStringLiteral("/long.mp3")});
        player->fetchAndPlay(0);
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_sound->sinksOfPlayback(), QStringList{QStringLiteral("zarnik_null")}, kWait);

        const int module = m_sound->loadNullSink(QStringLiteral("zarnik_phones"), QStringLiteral("Headphones"));
        QVERIFY(module >= 0);
        auto findPhones = [&player] {
            const QList<AudioOutputDevice> devices = player->outputDevices();
            for (const AudioOutputDevice &device : devices) {
                if (device.id == QStringLiteral("zarnik_phones"))
                    return device;
            }
            return AudioOutputDevice();
        };
        QVERIFY(devicesChanged.wait(kWait));
        QTRY_VERIFY_WITH_TIMEOUT(!findPhones().isNull(), kWait);
        QCOMPARE(findPhones().description, QStringLiteral("Headphones"));
        QVERIFY(!findPhones().isDefault);

        player->setOutputDevice(findPhones());
        QCOMPARE(deviceChanged.count(), 1);
        QCOMPARE(player->outputDevice().id, QStringLiteral("zarnik_phones"));
        QTRY_COMPARE_WITH_TIMEOUT(m_sound->sinksOfPlayback(), QStringList{QStringLiteral("zarnik_phones")}, kWait);
        const double before = player->currentPlaybackTime();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > before + 0.3, kWait);
        QCOMPARE(player->status(), AudioQueuePlayer::Status::Playing);
        r.events.clear();

        devicesChanged.clear();
        QVERIFY(m_sound->unloadModule(module));
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::ForcedPause, kWait);
        // The stream may stall for a moment as the sound server moves it; the last rate is 0.
        const QStringList rates = r.events.filter(QStringLiteral("rate:"));
        QVERIFY(!rates.isEmpty());
        QCOMPARE(rates.last(), QStringLiteral("rate:0"));
        QCOMPARE(r.count(QStringLiteral("end")), 0);
        QCOMPARE(r.currentItems.size(), 1);
        QCOMPARE(player->outputDevice().id, QStringLiteral("zarnik_null"));
        QVERIFY(findPhones().isNull());
        QVERIFY(devicesChanged.count() >= 1);
        QCOMPARE(deviceChanged.count(), 2);

        player->setForcedPause(false);
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), AudioQueuePlayer::Status::Playing, kWait);
        const double resumed = player->currentPlaybackTime();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPlaybackTime() > resumed + 0.3, kWait);
        QCOMPARE(m_sound->sinksOfPlayback(), QStringList{QStringLiteral("zarnik_null")});
        QCOMPARE(r.count(QStringLiteral("failed")), 0);
    }

    void volume()
    {
        Recorder r;
        auto player = makePlayer(r);
        QSignalSpy changed(player.get(), &AudioQueuePlayer::volumeChanged);
        player->setVolume(0.25f);
        QCOMPARE(player->volume(), 0.25f);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toFloat(), 0.25f);
        if (m_sound->isRunning())
            QVERIFY(!player->outputDevices().isEmpty());
    }
};

ZARNIK_TEST_MAIN(TestAudioQueuePlayer)
#include "tst_audioqueueplayer.moc"
