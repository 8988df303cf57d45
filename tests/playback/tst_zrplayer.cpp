/*
 * Plays short generated tracks through ZRPlayer, from a local HTTP server or from files in the
 * documents directory, and checks states, current track, lookups, scrobbles and lock screen
 * information. The sound server, the routes and the files are made once for the whole run, while
 * the root and its player are new for each test. Two observers write posted states and lookups
 * into members, which the tests clear at the point from which they want to count. Playback starts
 * asynchronously, so a test gives the player a list, waits for a state and only then compares.
 */
#include "ZRPlayer.h"

#include "AppConfig.h"
#include "AudioFixtures.h"
#include "AudioQueuePlayer.h"
#include "Clock.h"
#include "DocumentsDirectory.h"
#include "LastFMClient.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "NowPlayingInfoCenter.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "UserDefaults.h"
#include "ZRDataModel.h"
#include "ZRDownloader.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Upper limit in milliseconds for waits on playback. A wait ends as soon as its condition holds,
// so the length costs time only when something fails.
constexpr int kWait = 15000;

// Keeps each report in order, so a test can check the first value, the last one and the bounds of
// those between.
class Delegate : public ZRPlayerDelegate
{
public:
    QList<QPair<float, float>> progress; // (progress, duration) per tick
    QList<QPair<float, float>> received;
    // The timer handed over with the latest tick, for comparison with the player's own
    // progressUpdateTimer.
    QTimer *timer = nullptr;

    void playerUpdateUIForTimer(QTimer *t, float p, float d) override
    {
        timer = t;
        progress.append({p, d});
    }
    void playerUpdateReceivedTime(float r, float d) override { received.append({r, d}); }
};

// Writes the default that decides whether a favourite plays from its file or is streamed. The key
// is built from the app's version, so it has to come from configuredKey and not from a fixed
// string.
void setFlag(bool on)
{
    UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), on);
}

} // namespace

class TestZRPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    // Shared by the tests of a run: the routes stay as initTestCase sets them, and init clears
    // just the recorded requests.
    test::TestHTTPServer m_server;
    // The object the notification handlers are registered under. Its lifetime is that of one test.
    std::unique_ptr<QObject> m_observer;
    QList<ZRPlayerState> m_postedStates; // the state at each NTF_PLAYER_STATE_CHANGED
    QStringList m_lookups;               // the start-finding notifications, with the track's mID
    std::optional<test::Root> m_root;
    ZRPlayer *m_player = nullptr; // the root's

    // Without a path the stream address follows the mID, so "a" gives /s/a.mp3. A path lets two
    // records share one stream or point at a route that fails. The duration is what the record
    // claims, 1 second by default, and is independent of the 0.6 s of audio the server sends.
    CMusicPtr music(const QString &mID, const QString &path = {}, qint32 duration = 1)
    {
        auto m = std::make_shared<CMusic>();
        m->setMID(mID);
        m->setTitle(QStringLiteral("Песня ") + mID);
        m->setArtist(QStringLiteral("Кино"));
        m->setDuration(duration);
        m->setUrlString(m_server.baseURL() + (path.isEmpty() ? QStringLiteral("/s/") + mID + QStringLiteral(".mp3") : path));
        return m;
    }
    // Makes new records on each call. Tests compare the current track by pointer, so they keep the
    // list they passed to the player instead of calling this again.
    QList<CMusicPtr> three() { return {music(QStringLiteral("a")), music(QStringLiteral("b")), music(QStringLiteral("c"))}; }
    ZRPlayer &player() { return *m_player; }
    // Requests to this path by a method other than POST are left out. The route in initTestCase
    // answers those with a "not found" error.
    QList<test::RecordedRequest> scrobbles() const
    {
        QList<test::RecordedRequest> posts;
        for (const auto &request : m_server.requestsTo(QStringLiteral("/2.0/"))) {
            if (request.method == "POST")
                posts.append(request);
        }
        return posts;
    }
    // On a timeout the macro records the failure and returns from this helper, so the calling test
    // still goes on to its next line.
    void waitForState(ZRPlayerState state) { QTRY_COMPARE_WITH_TIMEOUT(player().state(), state, kWait); }

private Q_SLOTS:
    void initTestCase()
    {
        m_sound = std::make_unique<test::TestSoundServer>(); // before Qt Multimedia starts
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY(m_server.isListening());
        // Both addresses are in the environment before init builds the first root. The scrobbles
        // counted in the tests reach m_server this way.
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_REMOTE_CONFIG_URL", m_server.baseURL().toUtf8());

        // At 0.6 s a track ends soon after it starts, which keeps the tests that wait for an end
        // or for the next track quick.
        const QByteArray track = test::trackData(0.6);
        test::Reply stream;
        stream.body = track;
        stream.contentType = "audio/mpeg";
        // The name "same" is the stream that two records share in sameStreamTwiceFindsTheFirst.
        for (const char *name : {"a", "b", "c", "same"})
            m_server.route(QStringLiteral("/s/%1.mp3").arg(QLatin1String(name)), stream);
        // Used by failuresStop, where the player's stall timeout has to end the attempt.
        test::Reply stall;
        stall.mode = test::Reply::Mode::Stall;
        m_server.route(QStringLiteral("/s/stall.mp3"), stall);
        // One handler covers both uses of the path: a POST is accepted as a scrobble with an XML
        // answer, and anything else gets a JSON error.
        m_server.route(QStringLiteral("/2.0/"), [](const test::RecordedRequest &request) {
            if (request.method == "POST") {
                test::Reply reply = test::Reply::text("<lfm status=\"ok\"><scrobbles accepted=\"1\" ignored=\"0\"/></lfm>");
                reply.contentType = "text/xml";
                return reply;
            }
            return test::Reply::json("{\"error\":6,\"message\":\"not found\"}");
        });
        // Named after the mIDs, which is where filePath of those records points. The pair is
        // chosen so that one file name ends with the other: "21.mp3" ends with "1.mp3".
        for (const char *mID : {"1", "21"})
            QVERIFY(test::writeFile(documentsDirectory() + QStringLiteral("/%1.mp3").arg(QLatin1String(mID)), track));
        // Longer than the 1 second its record claims, so that progressAndLockScreen can see the
        // reported times being clamped.
        QVERIFY(test::writeFile(documentsDirectory() + QStringLiteral("/long.mp3"), test::trackData(2.5)));
        // 3000 bytes of the letter t: the file exists and can be read, but there is no audio in it
        // to decode.
        QVERIFY(test::writeFile(documentsDirectory() + QStringLiteral("/text.mp3"), QByteArray(3000, 't')));
    }

    void init()
    {
        Clock::resetNow(); // the root's facade then sets the flag without fetching anything
        m_root.emplace();
        // Favourites play from their files unless a test says otherwise; sourceOfATrack overrides
        // this for each of its rows.
        setFlag(true);
        // With no session a starting track is not scrobbled, so a test that wants scrobbles has to
        // set a session itself before it plays.
        LastFMClient::sharedClient().setSession(std::nullopt);
        m_postedStates.clear();
        m_lookups.clear();
        m_server.clearRequests();
        m_player = &m_root->player();
        m_observer = std::make_unique<QObject>();
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // The state is read inside the handler, so the list holds what the player reported at the
        // moment of each post and not what it says when the test looks.
        center.addObserver(NTF_PLAYER_STATE_CHANGED, m_observer.get(),
                           [this](const Notification &) { m_postedStates << m_player->state(); });
        // An entry is the notification's name, a space and the mID. A single list thus shows both
        // the order of the lookups and the track they were for. The name is captured by value
        // because the handler outlives the loop.
        for (const QString &name : {NTF_MUSIC_COVER_DID_START_FINDING, NTF_MUSIC_INFO_DID_START_FINDING,
                                    NTF_MUSIC_SIMILAR_DID_START_FINDING}) {
            center.addObserver(name, m_observer.get(), [this, name](const Notification &n) {
                m_lookups << name + u' ' + n.userInfo.value(QStringLiteral("music")).value<CMusicPtr>()->mID();
            });
        }
    }

    void cleanup()
    {
        // The order matters. The handlers dereference m_player, so their observer goes first, then
        // the pointer is cleared, and the root that owns the player goes last.
        m_observer.reset();
        m_player = nullptr;
        m_root.reset(); // the favourites go with its library
    }

    // Before the first list there is no audio queue player: modes are only stored, every call
    // recomputes the state (1) and posts; the first list creates the player with those modes.
    void modesBeforeTheFirstList()
    {
        QCOMPARE(player().state(), ZRPlayerStateStopped);
        QCOMPARE(player().loopMode(), ZRPlayerLoopModeAll);
        QCOMPARE(player().randomMode(), false);
        QVERIFY(player().currentPlayingMusicsArray().isEmpty());
        QVERIFY(!player().currentPlayingMusic());
        QVERIFY(!player().player());

        player().setLoopMode(ZRPlayerLoopModeOff);
        player().setRandomMode(true);
        player().play();
        player().pause();
        player().playNextMusic();
        player().playPreviousMusic();
        // Six calls, six posts: two mode changes, play, pause, next and previous.
        QCOMPARE(m_postedStates, QList<ZRPlayerState>(6, ZRPlayerStateStopped));
        QVERIFY(!player().player());
        QVERIFY(!player().progressUpdateTimer());

        player().playMusicsArray(three(), 0);
        QVERIFY(player().player());
        QCOMPARE(player().player()->repeatMode(), AudioQueuePlayer::RepeatMode::None);
        QCOMPARE(player().player()->order(), AudioQueuePlayer::Order::Random);
        QVERIFY(player().progressUpdateTimer());
        // In milliseconds, so the delegate hears about progress about ten times a second.
        QCOMPARE(player().progressUpdateTimer()->interval(), 100);
        QVERIFY(player().progressUpdateTimer()->isActive());
        waitForState(ZRPlayerStatePlaying);
    }

    // Whole-list repeat from creation: the end of the last track wraps to the first. Each track
    // that becomes current is looked up three times and scrobbled once, at its start.
    void wrapsAroundAndScrobblesEachTrack()
    {
        // init leaves no session, and without one the two scrobbles expected below would not be
        // sent.
        LastFMClient::sharedClient().setSession(QStringLiteral("sk-1"));
        // A fixed clock makes the scrobble's timestamp exact, so it can be compared as the text
        // 1700000000.
        Clock::setNow(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        const QList<CMusicPtr> queue = three();
        // Starting at index 2, the last one, means that a single track has to end before the queue
        // wraps to index 0.
        player().playMusicsArray(queue, 2);
        QCOMPARE(player().currentPlayingMusic(), queue.at(2));
        QCOMPARE(m_postedStates.value(0), ZRPlayerStateStopped); // posted before any handler ran
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(NowPlayingInfoCenter::defaultCenter().playbackStatus(), NowPlayingInfoCenter::PlaybackStatus::Playing);
        QTRY_COMPARE_WITH_TIMEOUT(player().currentPlayingMusic(), queue.at(0), kWait);
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(player().currentPlayingMusicsArray(), queue);

        // The comparison is exact, so it has to run while "a" is still current: three lookups for
        // "c", three for "a" and none yet for "b".
        QCOMPARE(m_lookups, (QStringList{NTF_MUSIC_COVER_DID_START_FINDING + QStringLiteral(" c"),
                                         NTF_MUSIC_INFO_DID_START_FINDING + QStringLiteral(" c"),
                                         NTF_MUSIC_SIMILAR_DID_START_FINDING + QStringLiteral(" c"),
                                         NTF_MUSIC_COVER_DID_START_FINDING + QStringLiteral(" a"),
                                         NTF_MUSIC_INFO_DID_START_FINDING + QStringLiteral(" a"),
                                         NTF_MUSIC_SIMILAR_DID_START_FINDING + QStringLiteral(" a")}));
        // The requests travel over HTTP and arrive some time after the track has started, so the
        // count is waited for.
        QTRY_COMPARE(scrobbles().size(), 2);
        const test::RecordedRequest first = scrobbles().at(0);
        QCOMPARE(first.formValue(QStringLiteral("method")), QStringLiteral("track.scrobble"));
        QCOMPARE(first.formValue(QStringLiteral("track")), QStringLiteral("Песня c"));
        QCOMPARE(first.formValue(QStringLiteral("artist")), QStringLiteral("Кино"));
        // Taken from the record, which says 1, and not from the 0.6 s of audio.
        QCOMPARE(first.formValue(QStringLiteral("duration")), QStringLiteral("1"));
        QCOMPARE(first.formValue(QStringLiteral("timestamp")), QStringLiteral("1700000000"));
        QCOMPARE(first.formValue(QStringLiteral("sk")), QStringLiteral("sk-1"));
        // An MD5 signature written in hexadecimal has 32 characters. The value itself is not
        // compared.
        QCOMPARE(first.formValue(QStringLiteral("api_sig")).size(), 32);
        QCOMPARE(scrobbles().at(1).formValue(QStringLiteral("track")), QStringLiteral("Песня a"));
    }

    void noSessionNoScrobble()
    {
        player().playMusicsArray(three(), 0);
        waitForState(ZRPlayerStatePlaying);
        // The three lookups show that the start of the track has been handled, which is also when
        // a scrobble would be sent.
        QTRY_COMPARE(m_lookups.size(), 3);
        // Absence cannot be waited for, so a scrobble gets 300 ms in which to arrive before the
        // count is taken.
        QTest::qWait(300);
        QCOMPARE(scrobbles().size(), 0);
    }

    // Loop off: the end of the last track stops; the queue stays.
    void loopOffEndOfTheList()
    {
        player().setLoopMode(ZRPlayerLoopModeOff);
        const QList<CMusicPtr> queue = three();
        player().playMusicsArray(queue, 2);
        waitForState(ZRPlayerStatePlaying);
        // Cleared while playing, so that the last post checked below belongs to the end of the
        // list and not to the start.
        m_postedStates.clear();
        waitForState(ZRPlayerStateStopped);
        QVERIFY(!player().currentPlayingMusic());
        QCOMPARE(player().currentPlayingMusicsArray(), queue);
        QCOMPARE(m_postedStates.last(), ZRPlayerStateStopped);
        QCOMPARE(NowPlayingInfoCenter::defaultCenter().playbackStatus(), NowPlayingInfoCenter::PlaybackStatus::Stopped);
    }

    // Loop off, Next on the last track: it stops, then the first track comes and plays once
    // ready. Pause then Next: the next track plays once ready.
    void nextAfterTheEndOrAfterPause_data()
    {
        QTest::addColumn<bool>("pauseFirst");
        // Indices into the list of three. The first row goes from 2 to 0 although looping is off,
        // the second from 0 to 1.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("loop off, next on the last") << false << 2 << 0;
        QTest::newRow("pause, then next") << true << 0 << 1;
    }

    void nextAfterTheEndOrAfterPause()
    {
        QFETCH(bool, pauseFirst);
        QFETCH(int, start);
        QFETCH(int, expected);
        player().setLoopMode(ZRPlayerLoopModeOff);
        const QList<CMusicPtr> queue = three();
        player().playMusicsArray(queue, start);
        waitForState(ZRPlayerStatePlaying);
        if (pauseFirst) {
            player().pause();
            // Compared without a wait, as pause changes the state before it returns.
            QCOMPARE(player().state(), ZRPlayerStatePaused);
        }
        // From here on only posts that follow Next are counted, which the final check depends on.
        m_postedStates.clear();
        player().playNextMusic();
        QTRY_COMPARE_WITH_TIMEOUT(player().currentPlayingMusic(), queue.at(expected), kWait);
        waitForState(ZRPlayerStatePlaying);
        // Next on the last track passes through Stopped on its way to the first, so that row must
        // have posted it. Next from the paused first track must not pass through it.
        QCOMPARE(m_postedStates.contains(ZRPlayerStateStopped), !pauseFirst); // the end was reached
    }

    // A loop mode with no matching repeat mode is stored and posted but does not reach the audio
    // queue player: after One and then 5, loopMode reads 5 while repeatMode stays at One.
    void loopModeOutOfRange()
    {
        player().playMusicsArray(three(), 0);
        player().setLoopMode(ZRPlayerLoopModeOne);
        QCOMPARE(player().player()->repeatMode(), AudioQueuePlayer::RepeatMode::One);
        m_postedStates.clear();
        player().setLoopMode(5);
        QCOMPARE(player().loopMode(), 5u);
        QCOMPARE(player().player()->repeatMode(), AudioQueuePlayer::RepeatMode::One);
        QCOMPARE(m_postedStates.size(), 1);
        player().setRandomMode(true);
        QCOMPARE(player().player()->order(), AudioQueuePlayer::Order::Random);
        // The second post since the list was cleared: one for the mode 5, one for the random mode.
        QCOMPARE(m_postedStates.size(), 2);
    }

    // The same stream address twice: the current-item procedure finds the first one.
    void sameStreamTwiceFindsTheFirst()
    {
        const QList<CMusicPtr> queue{music(QStringLiteral("x"), QStringLiteral("/s/same.mp3")),
                                     music(QStringLiteral("y"), QStringLiteral("/s/same.mp3"))};
        player().playMusicsArray(queue, 1);
        // Right after the call the chosen record "y" is current. Once the item plays, the current
        // track is found by its address, and "x" comes first with the same one.
        QCOMPARE(player().currentPlayingMusic(), queue.at(1));
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(player().currentPlayingMusic(), queue.at(0));
    }

    // Only the current track keeps its cover, which the player page fills: a record that stops
    // being current lets go of it, so that a long queue does not hold a decoded picture for every
    // track that has played. The same record playing again is still current and keeps it.
    void onlyTheCurrentTrackKeepsItsCover_data()
    {
        QTest::addColumn<QString>("step");
        // A length of 1 makes the end of the first track the end of the list as well, which the
        // "end" and "again" steps need.
        QTest::addColumn<int>("queueLength");
        QTest::addColumn<bool>("kept");
        QTest::newRow("next") << QStringLiteral("next") << 3 << false;
        QTest::newRow("another list") << QStringLiteral("list") << 3 << false;
        QTest::newRow("end of the list, loop off") << QStringLiteral("end") << 1 << false;
        QTest::newRow("the same again, loop one") << QStringLiteral("again") << 1 << true;
    }

    void onlyTheCurrentTrackKeepsItsCover()
    {
        QFETCH(QString, step);
        QFETCH(int, queueLength);
        QFETCH(bool, kept);
        const QList<CMusicPtr> queue = three().mid(0, queueLength);
        const CMusicPtr first = queue.at(0);
        // The modes are set before the list, so the audio queue player is created with them and
        // the short track cannot end under another mode.
        if (step == u"end")
            player().setLoopMode(ZRPlayerLoopModeOff);
        if (step == u"again")
            player().setLoopMode(ZRPlayerLoopModeOne);
        player().playMusicsArray(queue, 0);
        waitForState(ZRPlayerStatePlaying);
        // Set once the track is current, as the player page would do. Only whether the picture is
        // still there is checked, so its size does not matter.
        QImage cover(4, 4, QImage::Format_RGB32);
        cover.fill(Qt::blue);
        first->setCoverImage(cover);

        if (step == u"next") {
            player().playNextMusic();
            QTRY_COMPARE_WITH_TIMEOUT(player().currentPlayingMusic(), queue.at(1), kWait);
        } else if (step == u"list") {
            // A new record outside the queue. It becomes current as soon as the list is replaced,
            // so the comparison below needs no wait.
            const CMusicPtr other = music(QStringLiteral("c"));
            player().playMusicsArray({other}, 0);
            QCOMPARE(player().currentPlayingMusic(), other);
        } else if (step == u"end") {
            waitForState(ZRPlayerStateStopped);
            QVERIFY(!player().currentPlayingMusic());
        } else {
            // The same record is current before and after the repeat, so the pointer alone tells
            // nothing. A second cover lookup for "a" is the sign that it has become current again.
            const QString lookup = NTF_MUSIC_COVER_DID_START_FINDING + QStringLiteral(" a");
            QTRY_COMPARE_WITH_TIMEOUT(m_lookups.count(lookup), 2, kWait); // current once more
            QCOMPARE(player().currentPlayingMusic(), first);
        }
        QCOMPARE(first->coverImage().isNull(), !kept);
    }

    // A favourite plays from its file while the flag is set and is matched by its whole file
    // name ("21.mp3" is not track 1's); otherwise every track streams; a track's stream address
    // that is not http(s) plays nothing.
    void sourceOfATrack_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<QString>("urlPath"); // empty: its stream
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("plays");
        QTest::newRow("favourite, flag set") << true << true << QString() << true << true;
        QTest::newRow("favourite, no flag") << false << true << QString() << false << true;
        QTest::newRow("no favourite, flag set") << true << false << QString() << false << true;
        QTest::newRow("stream address is a file") << true << false << QStringLiteral("file") << false << false;
    }

    void sourceOfATrack()
    {
        QFETCH(bool, flag);
        QFETCH(bool, favourite);
        QFETCH(QString, urlPath);
        QFETCH(bool, fromFile);
        QFETCH(bool, plays);
        setFlag(flag);
        const CMusicPtr one = music(QStringLiteral("1"), QStringLiteral("/s/a.mp3"));
        const CMusicPtr twentyOne = music(QStringLiteral("21"), QStringLiteral("/s/b.mp3"));
        // The address becomes that of track 1's file, which exists. If nothing plays, the reason
        // is the kind of address and not a missing file.
        if (!urlPath.isEmpty())
            twentyOne->setUrlString(QStringLiteral("file://") + one->filePath());
        if (favourite)
            ZRDownloader::sharedDownloader().downloadsPlaylist()->addMusic(*twentyOne);
        // Track 1 stands first in the list on purpose: a search by the ending of the file name
        // would find it before track 21 and make it current.
        player().playMusicsArray({one, twentyOne}, 1);

        if (!plays) {
            // The state may already be Stopped before the attempt has ended, so the wait that
            // counts is the next one, for the current track to go away.
            waitForState(ZRPlayerStateStopped);
            QTRY_VERIFY(!player().currentPlayingMusic());
            QCOMPARE(m_server.requestsTo(QStringLiteral("/s/b.mp3")).size(), 0);
            return;
        }
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(player().currentPlayingMusic(), twentyOne);
        QCOMPARE(player().player()->currentItemLocation(), fromFile ? twentyOne->filePath() : twentyOne->urlString());
        // The server must have been asked for the stream exactly when the file was not used, so
        // the two conditions have to agree.
        QCOMPARE(m_server.requestsTo(QStringLiteral("/s/b.mp3")).isEmpty(), fromFile);
    }

    // The keep-alive sound as current item: no track, state 1.
    void silentSoundAsCurrentItem()
    {
        player().playMusicsArray(three(), 0);
        waitForState(ZRPlayerStatePlaying);
        player().player()->playKeepAliveSound();
        // Checked without a wait: the sound replaces the current item at once, while the list of
        // three stays as it was.
        QVERIFY(!player().currentPlayingMusic());
        QCOMPARE(player().state(), ZRPlayerStateStopped);
        QCOMPARE(player().currentPlayingMusicsArray().size(), 3);
    }

    // Progress and received time stay within 0 and the track's duration, also when the audio runs
    // longer than the record says. Without a track the delegate gets 0 and 0 and the lock screen
    // keeps the last information. A cover adds the artwork key.
    void progressAndLockScreen()
    {
        auto delegate = std::make_shared<Delegate>();
        // Set before the list is given, so that the first received report, 0 of 1 second, is not
        // missed.
        player().setDelegate(delegate);
        auto longer = music(QStringLiteral("long"));
        // Not an http address, so the track can play only if its file is used.
        longer->setUrlString(QStringLiteral("unused"));
        ZRDownloader::sharedDownloader().downloadsPlaylist()->addMusic(*longer); // its 2.5 s file plays
        player().playMusicsArray({longer}, 0);
        player().setLoopMode(ZRPlayerLoopModeOff);
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(delegate->received.value(0), (QPair<float, float>(0, 1)));
        // At 1.2 s of the 2.5 s file the position is past the record's 1 second, so the ticks that
        // follow have to report 1 of 1.
        QTRY_VERIFY_WITH_TIMEOUT(player().player()->currentPlaybackTime() > 1.2, kWait);
        QTRY_VERIFY(!delegate->progress.isEmpty() && delegate->progress.last() == (QPair<float, float>(1, 1)));
        for (const auto &tick : std::as_const(delegate->progress))
            QVERIFY(tick.first >= 0 && tick.first <= tick.second);
        QCOMPARE(delegate->timer, player().progressUpdateTimer());
        QCOMPARE(delegate->received.last(), (QPair<float, float>(1, 1))); // the whole 2.5 s file, clamped
        QCOMPARE(player().currentReceivedTime(), 1.0f);

        QVariantMap info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        // Four entries without a cover. Setting one adds a fifth, the artwork, while the track is
        // still playing.
        QCOMPARE(info.size(), 4);
        QCOMPARE(info.value(MPMediaItemPropertyTitle).toString(), QStringLiteral("Песня long"));
        QCOMPARE(info.value(MPMediaItemPropertyPlaybackDuration).toFloat(), 1.0f);
        QCOMPARE(info.value(MPNowPlayingInfoPropertyElapsedPlaybackTime).toFloat(), 1.0f);
        QImage cover(4, 4, QImage::Format_RGB32);
        cover.fill(Qt::blue);
        longer->setCoverImage(cover);
        QTRY_COMPARE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().size(), 5);
        QCOMPARE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().value(MPMediaItemPropertyArtwork).value<QImage>(),
                 cover);

        waitForState(ZRPlayerStateStopped); // loop off: the end
        // Taken after the stop and compared again at the end, to show that ticks without a track
        // leave the information alone.
        info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        const qsizetype ticks = delegate->progress.size();
        // The timer goes on after the stop. At least three more ticks have to come, so that the
        // last one surely belongs to the time without a track.
        QTRY_VERIFY(delegate->progress.size() > ticks + 2);
        QCOMPARE(delegate->progress.last(), (QPair<float, float>(0, 0)));
        QCOMPARE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(), info);
    }

    // A stream that 404s, a file that is not audio, a server that stalls: playback stops, the
    // queue stays, and the next list plays.
    void failuresStop_data()
    {
        QTest::addColumn<QString>("urlPath");
        QTest::addColumn<bool>("favourite");
        QTest::newRow("stream 404") << QStringLiteral("/s/missing.mp3") << false;
        QTest::newRow("file not audio") << QString() << true;
        QTest::newRow("server stalls") << QStringLiteral("/s/stall.mp3") << false;
    }

    void failuresStop()
    {
        QFETCH(QString, urlPath);
        QFETCH(bool, favourite);
        // With an empty path the record gets a stream that works, /s/a.mp3. The failure in that
        // row can then come only from text.mp3, the file a favourite uses.
        const CMusicPtr broken = music(QStringLiteral("text"), urlPath.isEmpty() ? QStringLiteral("/s/a.mp3") : urlPath);
        if (favourite)
            ZRDownloader::sharedDownloader().downloadsPlaylist()->addMusic(*broken);
        player().playMusicsArray({broken, music(QStringLiteral("a"))}, 0);
        // The audio queue player exists only after the first list, so the timeout can be shortened
        // no earlier than here.
        player().player()->setStallTimeout(1500);
        // Stopped is also the state before anything has loaded, so it cannot tell a failure by
        // itself. Two posts and the loss of the current track do.
        QTRY_VERIFY_WITH_TIMEOUT(m_postedStates.size() >= 2 && !player().currentPlayingMusic(), kWait);
        QCOMPARE(player().state(), ZRPlayerStateStopped);
        QCOMPARE(player().currentPlayingMusicsArray().size(), 2);
        // Time in which a move on to the second track, which would play, would show.
        QTest::qWait(300);
        QVERIFY(!player().currentPlayingMusic()); // the next track is not tried

        player().player()->setStallTimeout(30000); // a busy machine must not fail the good track

        const QList<CMusicPtr> queue = three();
        player().playMusicsArray(queue, 1);
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(player().currentPlayingMusic(), queue.at(1));
        if (favourite)
            ZRDownloader::sharedDownloader().downloadsPlaylist()->deleteMusic(*broken);
    }

    // The getter's answer comes from the main thread, also when that is busy for a while.
    void getterWaitsForABusyMainThread()
    {
        const QList<CMusicPtr> queue = three();
        player().playMusicsArray(queue, 1);
        // While this thread sleeps its event loop does not run, so whatever the player sends to it
        // waits until waitForState spins the loop.
        QThread::msleep(500); // busy: the getter, on its own thread, has to wait
        waitForState(ZRPlayerStatePlaying);
        QCOMPARE(player().currentPlayingMusic(), queue.at(1));
        player().playNextMusic();
        // The same again with a track already playing, right after a change of track was asked
        // for.
        QThread::msleep(300);
        QTRY_COMPARE_WITH_TIMEOUT(player().currentPlayingMusic(), queue.at(2), kWait);
    }

    // Compares addresses: the accessor has to hand out the root's own player and not make a second
    // one.
    void sharedPlayerIsTheRoots()
    {
        QCOMPARE(&ZRPlayer::sharedPlayer(), &m_root->player());
        QCOMPARE(&ZRPlayer::sharedPlayer(), &ZRPlayer::sharedPlayer());
    }
};

ZARNIK_GUI_TEST_MAIN(TestZRPlayer)
#include "tst_zrplayer.moc"
