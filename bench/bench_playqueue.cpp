// The play queue over a queue of 10,000 tracks that the real player plays from a local server:
// from making the screen to its first frame painted with the current row at the top, and, apart,
// the steps on the way (the view loaded, the appearance's reload and scroll, the paint). Then the
// resident memory over 100 presentations, each screen dismissed and destroyed before the next.
// "rows" is the number of rows, "cells" the row widgets one screen made.
#include "BenchSupport.h"
#include "AppWindow.h"
#include "AudioFixtures.h"
#include "CPlaylistViewController.h"
#include "CTrackPlaylistCell.h"
#include "Fonts.h"
#include "ImageLoader.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "ZRPlayer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTracks = 10000;
constexpr int kCurrent = 7000;
constexpr int kPresentations = 100;

// What the window shows under the queue: nothing, as no other screen matters here.
class Host : public ViewController
{
};

struct Fixture {
    AppWindow window;
    std::shared_ptr<Host> host = std::make_shared<Host>();

    Fixture()
    {
        window.setRootViewController(host);
        window.show();
        QApplication::processEvents();
    }
};

Fixture *fixture = nullptr;

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // The player's progress timer keeps the loop from waiting for good.
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool currentRowAtTop(CPlaylistViewController *queue)
{
    TableView *table = queue->table();
    const int wanted = table->rectForRowAtIndexPath(IndexPath::indexPathForRow(kCurrent, 0)).top() - table->contentInset().top();
    return table->contentOffset().y() == wanted && table->cellForRowAtIndexPath(IndexPath::indexPathForRow(kCurrent, 0));
}

// Dismissed at once, and waited for until it is gone.
bool dismissAndDestroy(std::shared_ptr<CPlaylistViewController> &queue)
{
    QPointer<CPlaylistViewController> guard(queue.get());
    queue->dismiss(false);
    queue.reset();
    return spinUntil([&] { return guard.isNull() && !fixture->host->presentedViewController(); });
}

void BM_OpenToFirstFrame(benchmark::State &state)
{
    int cells = 0;
    for (auto _ : state) {
        auto queue = std::make_shared<CPlaylistViewController>();
        fixture->host->present(queue, false);
        fixture->window.repaint();
        state.PauseTiming();
        if (!currentRowAtTop(queue.get())) {
            state.SkipWithError("the current row is not at the top");
            return;
        }
        cells = int(queue->table()->findChildren<CTrackPlaylistCell *>().size());
        if (!dismissAndDestroy(queue)) {
            state.SkipWithError("the screen did not go");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = kTracks;
    state.counters["cells"] = cells;
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond);

enum class Step { Load, Appear, Paint };

void BM_OpenStep(benchmark::State &state, Step step)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto queue = std::make_shared<CPlaylistViewController>();
        if (step != Step::Load)
            queue->view();
        if (step == Step::Paint)
            fixture->host->present(queue, false);
        state.ResumeTiming();
        if (step == Step::Load)
            queue->view();
        else if (step == Step::Appear)
            fixture->host->present(queue, false); // the appearance calls run inside
        else
            fixture->window.repaint();
        state.PauseTiming();
        if (step == Step::Load)
            fixture->host->present(queue, false);
        if (!dismissAndDestroy(queue)) {
            state.SkipWithError("the screen did not go");
            return;
        }
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_OpenStep, loadView, Step::Load)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenStep, appear, Step::Appear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenStep, paint, Step::Paint)->Unit(benchmark::kMillisecond);

// Presented and dismissed as the user does, animated both ways.
void BM_ResidentOverPresentations(benchmark::State &state)
{
    qint64 afterTen = 0;
    qint64 atHalf = 0;
    qint64 atEnd = 0;
    for (auto _ : state) {
        for (int n = 0; n < kPresentations; ++n) {
            auto queue = std::make_shared<CPlaylistViewController>();
            QPointer<CPlaylistViewController> guard(queue.get());
            fixture->host->present(queue, true);
            queue.reset();
            if (!spinUntil([&] { return guard && !guard->isInTransition(); })) {
                state.SkipWithError("the screen did not come");
                return;
            }
            guard->dismiss(true);
            if (!spinUntil([&] { return guard.isNull(); })) {
                state.SkipWithError("the screen did not go");
                return;
            }
            if (n + 1 == 10)
                afterTen = bench::residentKiB();
            if (n + 1 == kPresentations / 2)
                atHalf = bench::residentKiB();
        }
        atEnd = bench::residentKiB();
    }
    state.counters["rss_after_10_KiB"] = double(afterTen);
    state.counters["rss_after_50_KiB"] = double(atHalf);
    state.counters["rss_after_100_KiB"] = double(atEnd);
    state.counters["state_observers_left"] = NotificationCenter::defaultCenter().observerCount(NTF_PLAYER_STATE_CHANGED);
    state.counters["growth_KiB"] = double(atEnd - afterTen);
}
BENCHMARK(BM_ResidentOverPresentations)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    test::isolateEnvironment();
    test::TestSoundServer sound; // before any audio client starts
    if (!sound.isRunning()) {
        std::fprintf(stderr, "bench_playqueue: %s\n", qPrintable(sound.errorString()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutions();
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false\nzarnik.*.info=false\nzarnik.*.warning=false"_s);

    // Every address of the services at the local server, which knows none of them: no cover,
    // no configuration, nothing leaves the machine.
    test::TestHTTPServer server;
    test::Reply stream;
    stream.body = test::trackData(180);
    stream.contentType = "audio/mpeg";
    server.route(u"/s/track.mp3"_s, stream);
    for (const char *name : {"ZARNIK_VK_API_ENDPOINT", "ZARNIK_VK_OAUTH_ENDPOINT", "ZARNIK_LASTFM_ENDPOINT"})
        qputenv(name, server.baseURL().toUtf8());
    qputenv("ZARNIK_REMOTE_CONFIG_URL", (server.baseURL() + u"/config"_s).toUtf8());
    qputenv("ZARNIK_VK_DOMAIN", "127.0.0.1");
    test::Root root;
    Installed<ImageLoader> images(root.httpClient());

    QList<CMusicPtr> queue;
    queue.reserve(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        auto music = std::make_shared<CMusic>();
        music->setMID(QString::number(456239000 + i));
        music->setTitle(u"Track %1 of a title long enough to be elided"_s.arg(i));
        music->setArtist(u"Artist %1"_s.arg(i % 97));
        music->setDuration(60 + i % 400);
        // One answer for every track, each at an address of its own, as the player tells them apart.
        music->setUrlString(server.baseURL() + u"/s/track.mp3?n=%1"_s.arg(i));
        queue.append(music);
    }
    // Taken up once the player starts the track's lookups; whether it sounds yet does not matter here.
    bool takenUp = false;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NTF_MUSIC_COVER_DID_START_FINDING, &observer,
                                                    [&](const Notification &) { takenUp = true; });
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    player.playMusicsArray(queue, kCurrent);
    if (!spinUntil([&] { return takenUp; }) || player.currentPlayingMusic() != queue.at(kCurrent)) {
        std::fprintf(stderr, "bench_playqueue: the queue does not play\n");
        return 1;
    }
    player.pause();

    Fixture screen;
    fixture = &screen;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture = nullptr;
    player.stop();
    return 0;
}
