// The whole application in one long session, in this process: main()'s set-up, the real
// composition root (AppRoot) and the delegate's launch with a stored sign-in, so the real root
// screen in its 320 x 568 window (offscreen unless QT_QPA_PLATFORM says otherwise), the real
// player (GStreamer, into the tests' private sound server, a PulseAudio null sink) and the stand-in
// of VK and Last.fm over HTTP on 127.0.0.1. Everything is driven by mouse and key events on the
// window.
//
// - Resident memory (VmRSS, after malloc_trim) once the root screen is shown and idle; after
//   ZARNIK_BENCH_SEARCHES (default 1,000) searches, each typed into the search overlay and sent with
//   Return, waited for until the results list holds its 200 rows and has been painted; after
//   ZARNIK_BENCH_TRACK_CHANGES (default 500) track changes by the transport bar's forward button
//   on the player page, each waited for until the track plays, its cover has landed in the player
//   page's cover view from the stand-in and the now-playing artwork (MPRIS mpris:artUrl, the
//   application's only other picture of the playing track; the transport bar shows none) holds
//   it. The queue is the last search's 200 tracks, played round, so that covers come from the
//   stand-in first and from the image caches after.
// - Last, from a mouse click on a row of a search's results to the player's first position past
//   0 of that track's stream (as bench_playback: the event loop runs and the position is read
//   every 0.25 ms; the null sink's samples are not read), over ZARNIK_BENCH_TRIES (default 20)
//   rows after a first one that is not counted, each a track not played before, so a stream not
//   fetched before; median and p90.
//
// The built-in catalogue holds 478 tracks, too few for 1,000 searches of 200 results that are not
// the same tracks over and over; the stand-in gets a catalogue written here with 10,000 more, whose
// titles are two made-up words from two sets of 50: each of the 100 words finds 200 tracks of its
// own. The searches take the words in turn.
//
// The sign-in lives in the keyring of a private D-Bus session: unless ZARNIK_BENCH_PRIVATE_SESSION=1
// says it is in one already, the benchmark starts itself again through tests/support/run-test.sh
// --session-bus, with fresh XDG folders. The aims are printed beside the figures and never checked.
#include "BenchSupport.h"
#include "AppDelegate.h"
#include "AppRoot.h"
#include "AppWindow.h"
#include "ApplicationSetUp.h"
#include "Button.h"
#include "CBrowseViewController.h"
#include "CPlayerViewController.h"
#include "CRootViewController.h"
#include "CSearchViewController.h"
#include "CTrackBrowseCell.h"
#include "CTracksListViewController.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageView.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "NowPlayingInfoCenter.h"
#include "PagingScrollView.h"
#include "ScreenTests.h"
#include "StandInSession.h"
#include "TableView.h"
#include "TestEnvironment.h"
#include "TestSoundServer.h"
#include "TextField.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRPlayer.h"
#include "AudioQueuePlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kCatalogue = QStringLiteral(ZARNIK_STANDIN_CATALOGUE);
constexpr const char *kRunTest = ZARNIK_RUN_TEST_PATH;

constexpr int kWaitMs = test::StandInSession::kWaitMs;
constexpr int kWordsPerSet = 50;
constexpr int kResults = 200; // what the application asks audio.search for
constexpr int kTracks = kWordsPerSet * kResults;

double mb(qint64 kib)
{
    return double(kib) / 1024.0;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// --- the catalogue ------------------------------------------------------------------------------

// Four letters, consonant and vowel twice: no word is part of another, nor, once checked, of any
// name or title in the built-in catalogue.
QStringList madeUpWords(const QString &taken, int count)
{
    const QString consonants = u"бвгдзклмнпрстфх"_s;
    const QString vowels = u"аиоу"_s;
    const int combinations = int(consonants.size() * vowels.size() * consonants.size() * vowels.size());
    QStringList words;
    // A stride prime to the number of combinations visits each once, in an order that mixes them.
    for (int n = 0, i = 0; n < combinations && words.size() < count; ++n, i = (i + 617) % combinations) {
        int k = i;
        QString word;
        word += consonants.at(k % consonants.size()), k /= int(consonants.size());
        word += vowels.at(k % vowels.size()), k /= int(vowels.size());
        word += consonants.at(k % consonants.size()), k /= int(consonants.size());
        word += vowels.at(k % vowels.size());
        if (!taken.contains(word))
            words.append(word);
    }
    return words;
}

struct Catalogue {
    QStringList firstWords;
    QStringList secondWords;
    QStringList queries() const { return firstWords + secondWords; }
};

// The built-in catalogue with kTracks more: track t is titled "<first word t % 50> <second word
// t / 50 % 50>", by one of the Last.fm artists that have every picture size, so each has a cover.
std::optional<Catalogue> writeCatalogue(const QString &path)
{
    QFile source(kCatalogue);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonObject catalogue = QJsonDocument::fromJson(source.readAll()).object();
    QJsonArray tracks = catalogue.value(u"tracks").toArray();
    QString taken;
    for (const QJsonValue &track : std::as_const(tracks))
        taken += track[u"artist"].toString().toLower() + u'\n' + track[u"title"].toString().toLower() + u'\n';
    QStringList artists;
    for (const QJsonValue &artist : catalogue.value(u"lastfm").toObject().value(u"artists").toArray()) {
        const QString name = artist[u"name"].toString();
        taken += name.toLower() + u'\n';
        if (!artist.toObject().contains(u"images") && !name.contains(u'&'))
            artists.append(name);
    }
    const QStringList words = madeUpWords(taken, 2 * kWordsPerSet);
    if (words.size() < 2 * kWordsPerSet || artists.isEmpty())
        return std::nullopt;
    Catalogue made{words.mid(0, kWordsPerSet), words.mid(kWordsPerSet)};
    for (int t = 0; t < kTracks; ++t) {
        QString first = made.firstWords.at(t % kWordsPerSet);
        first[0] = first.at(0).toUpper();
        tracks.append(QJsonObject{
            {u"aid"_s, qint64(91000000 + t)},
            {u"owner_id"_s, qint64(-(70000 + t % 97))},
            {u"artist"_s, artists.at(t % artists.size())},
            {u"title"_s, QString(first + u' ' + made.secondWords.at(t / kWordsPerSet % kWordsPerSet))},
            {u"duration"_s, qint64(150 + t % 180)},
            {u"added"_s, qint64(1400000000) + qint64(t) * 613},
            {u"popularity"_s, qint64((t * 7919) % 100000)},
        });
    }
    catalogue.insert(u"tracks"_s, tracks);
    QFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(QJsonDocument(catalogue).toJson(QJsonDocument::Compact)) <= 0)
        return std::nullopt;
    return made;
}

// --- the application ------------------------------------------------------------------------------

// Counts the paints of a widget and of everything inside it.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *root)
        : m_root(root)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_root && watched->isWidgetType()
            && (watched == m_root || m_root->isAncestorOf(static_cast<QWidget *>(watched))))
            ++m_count;
        return false;
    }

private:
    QPointer<QWidget> m_root;
    int m_count = 0;
};

class Session
{
public:
    explicit Session(AppDelegate &delegate)
        : m_delegate(delegate)
    {
        NotificationCenter::defaultCenter().addObserver(NTF_SEARCH_DID_FINISH, &m_observer,
                                                        [this](const Notification &) { ++m_searchesFinished; });
    }

    AppWindow *window() const { return m_delegate.window().get(); }
    std::shared_ptr<CRootViewController> root() const { return m_delegate.rootViewController(); }
    CBrowseViewController *browse() const { return root()->browseViewController().get(); }
    CPlayerViewController *playerPage() const { return root()->playerViewController().get(); }
    CTracksListViewController *results() const { return browse()->searchResultsViewController().get(); }
    static ZRPlayer &player() { return ZRPlayer::sharedPlayer(); }
    test::Finger &finger() { return *m_finger; }

    bool settled() const
    {
        return !root()->presentedViewController() && !root()->isInTransition()
               && NetworkActivity::shared().activityCount() == 0;
    }

    // The window up, the launch overlay gone once VK has signed in, every first request answered.
    bool waitForStartUp()
    {
        if (!waitFor([&] { return window() && window()->isVisible(); }) || !QTest::qWaitForWindowExposed(window()))
            return false;
        m_finger = std::make_unique<test::Finger>(window());
        return waitFor([&] { return !root()->launchView()->parent() && settled(); }, 2 * kWaitMs)
               && test::letAnimationsRun(600);
    }

    // Typed into the overlay over whatever the field holds and sent with Return; done when the
    // results list holds the answer and has been painted since.
    bool search(const QString &query)
    {
        const int finished = m_searchesFinished;
        m_finger->tap(root()->searchButton());
        CSearchViewController *overlay = root()->searchViewController().get();
        if (!overlay || !waitFor([&] { return overlay->view()->isVisible() && UIAnimation::opacity(overlay->view()) == 1.0; }))
            return false;
        if (!overlay->searchTextField()->text().isEmpty()) {
            m_finger->tap(overlay->searchTextFieldClearButton());
            if (!overlay->searchTextField()->text().isEmpty())
                return false;
        }
        m_finger->tap(overlay->searchTextField());
        if (!waitFor([&] { return overlay->searchTextField()->hasFocus(); }))
            return false;
        for (const char32_t codePoint : query.toUcs4())
            QTest::sendKeyEvent(QTest::Click, overlay->searchTextField(), Qt::Key_unknown, QString::fromUcs4(&codePoint, 1),
                                Qt::NoModifier);
        PaintCounter paints(results()->view());
        QTest::keyClick(overlay->searchTextField(), Qt::Key_Return);
        if (!waitFor([&] { return m_searchesFinished > finished; }))
            return false;
        const int paintsBefore = paints.count();
        return waitFor([&] {
            return !overlay->view()->parentWidget() && results()->view()->isVisible()
                   && results()->musicsArray().size() == kResults && paints.count() > paintsBefore
                   && NetworkActivity::shared().activityCount() == 0;
        });
    }

    // The row brought into view, and the cell that takes a click at its centre; none when
    // something else lies over it.
    CTrackBrowseCell *rowInView(int row)
    {
        TableView *table = results()->table();
        table->scrollToRowAtIndexPath(IndexPath::indexPathForRow(row, 0), false);
        QApplication::processEvents();
        auto *cell = qobject_cast<CTrackBrowseCell *>(table->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
        if (!cell)
            return nullptr;
        QWidget *hit = window()->childAt(cell->mapTo(window(), cell->rect().center()));
        return hit && (hit == cell || cell->isAncestorOf(hit)) ? cell : nullptr;
    }

    bool tapRow(int row)
    {
        CTrackBrowseCell *cell = rowInView(row);
        if (cell)
            m_finger->tap(cell);
        return cell;
    }

    // Swiped across the pager, as a finger does, to the page at that offset.
    bool swipeTo(int page)
    {
        PagingScrollView *pager = root()->scrollView();
        const int width = pager->width();
        if (pager->contentOffset().x() == page * width)
            return true;
        const QPoint from = page ? QPoint(width - 10, 200) : QPoint(10, 200);
        const QPoint to = page ? from - QPoint(width - 60, 0) : from + QPoint(width - 60, 0);
        m_finger->drag(pager, from, to, 12);
        return waitFor([&] { return pager->contentOffset().x() == page * width && !root()->isInTransition(); })
               && test::letAnimationsRun(600);
    }

    static bool sounds(const CMusicPtr &music)
    {
        const AudioQueuePlayer *audio = player().player();
        return music && audio && player().currentPlayingMusic() == music && audio->currentItemLocation() == music->urlString()
               && audio->currentPlaybackTime() > 0;
    }

    // The track's cover landed in the player page's view, and the now-playing artwork holds it.
    bool coverShown(const CMusicPtr &music) const
    {
        if (!music || music->coverImage().isNull()
            || playerPage()->coverImageView()->image().cacheKey() != music->coverImage().cacheKey())
            return false;
        const QVariantMap metadata = NowPlayingInfoCenter::defaultCenter().metadata();
        return metadata.value(u"xesam:title"_s).toString() == music->title()
               && metadata.value(u"xesam:artist"_s).toStringList() == QStringList{music->artist()}
               && metadata.contains(u"mpris:artUrl"_s);
    }

private:
    AppDelegate &m_delegate;
    std::unique_ptr<test::Finger> m_finger;
    QObject m_observer;
    int m_searchesFinished = 0;
};

int fail(const QString &message)
{
    std::fprintf(stderr, "bench_appsession: %s\n", qPrintable(message));
    return 1;
}

int runBenchmark(AppDelegate &delegate, const Catalogue &catalogue, const test::TestSoundServer &sound)
{
    const int searches = bench::envCount("ZARNIK_BENCH_SEARCHES", 1000);
    const int changes = bench::envCount("ZARNIK_BENCH_TRACK_CHANGES", 500);
    const int tries = bench::envCount("ZARNIK_BENCH_TRIES", 20);
    const QStringList queries = catalogue.queries();

    Session session(delegate);
    if (!session.waitForStartUp())
        return fail(u"the root screen did not come up signed in"_s);
    QTest::qWait(1000);
    const qint64 atStart = bench::residentKiB();
    std::printf("start-up: root screen shown, idle: VmRSS %lld KiB (%.1f MB)\n", atStart, mb(atStart));
    std::fflush(stdout);

    // Searches, the words in turn.
    QElapsedTimer clock;
    clock.start();
    int failedSearches = 0;
    for (int n = 0; n < searches; ++n) {
        if (!session.search(queries.at(n % queries.size())))
            ++failedSearches;
        if ((n + 1) % 100 == 0) {
            std::printf("  %d searches, %.0f s, VmRSS %lld KiB\n", n + 1, bench::msSince(clock) / 1000, bench::residentKiB());
            std::fflush(stdout);
        }
    }
    const double searchSeconds = bench::msSince(clock) / 1000;
    QTest::qWait(1000);
    const qint64 afterSearches = bench::residentKiB();
    std::printf("after %d searches of %d results (%.0f s, %d failed): VmRSS %lld KiB (%.1f MB), growth %.1f MB\n",
                searches, kResults, searchSeconds, failedSearches, afterSearches, mb(afterSearches),
                mb(afterSearches - atStart));
    std::fflush(stdout);

    // Track changes over the last search's tracks, from the player page.
    QSet<QString> played;
    const QList<CMusicPtr> queue = session.results()->musicsArray();
    if (queue.isEmpty() || !session.swipeTo(0) || !session.tapRow(0)
        || !waitFor([&] { return Session::sounds(queue.first()); }))
        return fail(u"the first row of the results does not play"_s);
    if (!session.swipeTo(1))
        return fail(u"the player page did not come"_s);
    for (int taps = 0; Session::player().loopMode() != ZRPlayerLoopModeAll && taps < 3; ++taps)
        session.finger().tap(session.playerPage()->loopButton());
    if (!sound.sinksOfPlayback().contains(u"zarnik_null"_s))
        return fail(u"the first track does not play into the private sound server"_s);
    played.insert(queue.first()->mID());
    waitFor([&] { return session.coverShown(queue.first()) && session.settled(); });
    QTest::qWait(1000);
    const qint64 afterFirstTrack = bench::residentKiB();
    std::printf("the first track playing on the player page: VmRSS %lld KiB (%.1f MB), growth %.1f MB\n", afterFirstTrack,
                mb(afterFirstTrack), mb(afterFirstTrack - afterSearches));
    std::fflush(stdout);
    clock.restart();
    int failedChanges = 0;
    for (int n = 0; n < changes; ++n) {
        const CMusicPtr before = Session::player().currentPlayingMusic();
        session.finger().tap(session.root()->fwdButton());
        CMusicPtr now;
        const bool changed = waitFor([&] {
            now = Session::player().currentPlayingMusic();
            return now && now != before && Session::sounds(now) && session.coverShown(now)
                   && NetworkActivity::shared().activityCount() == 0;
        });
        if (!changed) {
            ++failedChanges;
            std::printf("  change %d did not complete: %s%s%s%s\n", n + 1, now && now != before ? "" : "no new track; ",
                        Session::sounds(now) ? "" : "no sound; ", session.coverShown(now) ? "" : "no cover; ",
                        NetworkActivity::shared().activityCount() == 0 ? "" : "requests still running");
        }
        if (now)
            played.insert(now->mID());
        if ((n + 1) % 100 == 0) {
            std::printf("  %d track changes, %.0f s, VmRSS %lld KiB\n", n + 1, bench::msSince(clock) / 1000, bench::residentKiB());
            std::fflush(stdout);
        }
    }
    const double changeSeconds = bench::msSince(clock) / 1000;
    QTest::qWait(1000);
    const qint64 afterChanges = bench::residentKiB();
    std::printf("after %d track changes with covers (%.0f s, %d did not complete): VmRSS %lld KiB (%.1f MB), growth %.1f MB\n",
                changes, changeSeconds, failedChanges, afterChanges, mb(afterChanges), mb(afterChanges - afterSearches));
    std::printf("resident memory: start %.1f MB, after the searches %.1f MB, after the track changes %.1f MB;"
                " growth %.1f MB (aim: under 30 MB), of which %.1f MB came with the first track (the player's"
                " GStreamer pipeline and the libraries it loads); %.1f MB without it\n",
                mb(atStart), mb(afterSearches), mb(afterChanges), mb(afterChanges - atStart),
                mb(afterFirstTrack - afterSearches), mb(afterChanges - atStart - (afterFirstTrack - afterSearches)));
    std::fflush(stdout);

    // Click to sound, on the browse page, over a search not played from.
    if (!session.swipeTo(0))
        return fail(u"the browse page did not come back"_s);
    const QString query = queries.at((searches + 1) % queries.size());
    if (!session.search(query))
        return fail(u"the search for \"%1\" gave no results"_s.arg(query));
    const QList<CMusicPtr> rows = session.results()->musicsArray();
    std::vector<double> figures;
    int timeouts = 0;
    int row = 0;
    for (int attempt = 0; attempt <= tries; ++attempt) {
        while (row < rows.size() && played.contains(rows.at(row)->mID()))
            ++row;
        if (row >= rows.size())
            return fail(u"the results ran out of tracks not played before"_s);
        const CMusicPtr music = rows.at(row);
        played.insert(music->mID());
        // What the track before started (its lookups, its cover) is over before the click.
        waitFor([&] { return session.settled(); });
        QTest::qWait(300);
        CTrackBrowseCell *cell = session.rowInView(row);
        if (!cell)
            return fail(u"row %1 cannot be clicked"_s.arg(row));
        QElapsedTimer start;
        start.start();
        session.finger().tap(cell);
        double ms = -1;
        while (start.elapsed() < kWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (Session::sounds(music)) {
                ms = bench::msSince(start);
                break;
            }
            QThread::usleep(250);
        }
        ++row;
        if (attempt == 0)
            continue; // the first click after the page change
        if (ms < 0)
            ++timeouts;
        else
            figures.push_back(ms);
    }
    std::printf("click on a result row to the first position past 0 (%d tries after the first, %d timed out):"
                " median %.1f ms, p90 %.1f ms, range %.1f-%.1f ms (aim: under 150 ms)\n",
                tries, timeouts, bench::percentile(figures, 0.5), bench::percentile(figures, 0.9), bench::percentile(figures, 0),
                bench::percentile(figures, 1));
    std::printf("Aims are for comparison only; nothing here is checked against them.\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> failed = bench::enterPrivateSession(argc, argv, kRunTest, "bench_appsession"))
        return *failed;
    test::isolateEnvironment();
    test::TestSoundServer sound; // before any audio client starts
    if (!sound.isRunning())
        return fail(sound.errorString());
    // The server leaves after 30 s without a client, and nothing plays through the searches.
    QProcess soundClient;
    soundClient.setStandardOutputFile(QProcess::nullDevice());
    soundClient.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    soundClient.start(u"pactl"_s, {u"subscribe"_s});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    setUpApplication();
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false\nzarnik.*.info=false"_s);

    QTemporaryDir scratch;
    const QString cataloguePath = scratch.filePath(u"catalogue.json"_s);
    const std::optional<Catalogue> catalogue = writeCatalogue(cataloguePath);
    if (!catalogue)
        return fail(u"the catalogue could not be written from %1"_s.arg(kCatalogue));
    test::StandInSession standIn;
    test::StandInSession::Options options;
    options.catalogue = cataloguePath;
    if (!standIn.start(options))
        return fail(u"the stand-in did not start: "_s + standIn.errorString());

    // A returning user: signed in, the tutorial seen.
    AppRoot root;
    standIn.signIn();
    root.userDefaults().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
    AppDelegate delegate(root);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationDidFinishLaunchingWithOptions();
    const int status = runBenchmark(delegate, *catalogue, sound);
    delegate.applicationWillTerminate();
    soundClient.kill();
    soundClient.waitForFinished();
    return status;
}
