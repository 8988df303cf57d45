// Playback start and memory, against the tests' private sound server (a PulseAudio null sink):
// - play request to the first position report past 0, for the audio queue player and for a bare
//   playbin to the same sink (the floor), taking turns in one run, on a local 3-minute MP3 and on
//   the same file streamed from a local HTTP server; median and p90 of the tries after the first;
// - the resident memory growth of the audio queue player over 500 tracks played in a row, after
//   the first ten.
//
// Both are polled the same way: the event loop runs and the position is read every 0.25 ms.
// ZARNIK_BENCH_TRIES and ZARNIK_BENCH_TRACKS change the counts.
#include "BenchSupport.h"
#include "AudioFixtures.h"
#include "AudioQueuePlayer.h"
#include "DocumentsDirectory.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestSoundServer.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTimeoutMs = 10000;

// Milliseconds until `started` holds, the event loop running meanwhile; -1 on a timeout.
double waitFor(const QElapsedTimer &clock, const std::function<bool()> &started)
{
    while (clock.elapsed() < kTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (started())
            return double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(250);
    }
    return -1;
}

// The floor: one playbin straight to a PulseAudio sink, as bare as it gets.
class BarePlaybin
{
public:
    BarePlaybin()
    {
        m_playbin = gst_element_factory_make("playbin", nullptr);
        GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
        g_object_set(m_playbin, "audio-sink", sink, nullptr);
        // No video, no subtitles: the audio queue player plays audio alone too.
        g_object_set(m_playbin, "flags", 0x2 /* audio */, nullptr);
    }
    ~BarePlaybin()
    {
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        gst_object_unref(m_playbin);
    }
    double start(const QString &uri)
    {
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        QElapsedTimer clock;
        clock.start();
        g_object_set(m_playbin, "uri", uri.toUtf8().constData(), nullptr);
        gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        return waitFor(clock, [this] {
            gint64 position = 0;
            return gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position) && position > 0;
        });
    }
    void stop() { gst_element_set_state(m_playbin, GST_STATE_NULL); }

private:
    GstElement *m_playbin = nullptr;
};

AudioQueuePlayer::Handlers noHandlers()
{
    AudioQueuePlayer::Handlers handlers;
    handlers.itemReadyToPlay = [] {};
    return handlers;
}

double startWrapper(AudioQueuePlayer &player, const QString &location)
{
    player.removeAllItems();
    QElapsedTimer clock;
    clock.start();
    player.setItemSource([location](int) { return location; }, 1);
    player.fetchAndPlay(0);
    return waitFor(clock, [&player] { return player.currentPlaybackTime() > 0; });
}

struct Series {
    std::vector<double> wrapper;
    std::vector<double> floor;
    int wrapperTimeouts = 0;
    int floorTimeouts = 0;
};

void printSeries(const char *what, const Series &series)
{
    const double wrapperMedian = bench::percentile(series.wrapper, 0.5);
    const double floorMedian = bench::percentile(series.floor, 0.5);
    std::printf("%-8s wrapper median %7.1f ms  p90 %7.1f ms | floor median %6.1f ms  p90 %6.1f ms | ratio %5.2fx"
                " (%zu tries; timeouts: wrapper %d, floor %d)\n",
                what, wrapperMedian, bench::percentile(series.wrapper, 0.9), floorMedian, bench::percentile(series.floor, 0.9),
                floorMedian > 0 ? wrapperMedian / floorMedian : 0.0, series.wrapper.size(), series.wrapperTimeouts, series.floorTimeouts);
}

} // namespace

int main(int argc, char **argv)
{
    test::isolateEnvironment();
    test::TestSoundServer sound; // before any audio client starts
    if (!sound.isRunning()) {
        std::fprintf(stderr, "bench_playback: %s\n", qPrintable(sound.errorString()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false"_s);
    gst_init(nullptr, nullptr);

    const int tries = bench::envCount("ZARNIK_BENCH_TRIES", 50);
    const int tracks = bench::envCount("ZARNIK_BENCH_TRACKS", 500);

    const QByteArray long3min = test::mp3Data(180);
    const QByteArray shortTrack = test::mp3Data(3);
    if (long3min.isEmpty() || shortTrack.isEmpty()) {
        std::fprintf(stderr, "bench_playback: no MP3 encoder (gst-launch-1.0 with lamemp3enc)\n");
        return 1;
    }
    const QString file = documentsDirectory() + u"/long.mp3"_s;
    test::TestHTTPServer server;
    test::Reply stream;
    stream.body = long3min;
    stream.contentType = "audio/mpeg";
    server.route(u"/s/long.mp3"_s, stream);
    test::Reply shortStream = stream;
    shortStream.body = shortTrack;
    server.route(u"/s/short.mp3"_s, shortStream);
    QStringList shortFiles;
    for (int n = 0; n < 4; ++n) {
        shortFiles << documentsDirectory() + u"/short%1.mp3"_s.arg(n);
        test::writeFile(shortFiles.last(), shortTrack);
    }
    if (!test::writeFile(file, long3min) || !server.isListening()) {
        std::fprintf(stderr, "bench_playback: cannot write the track or start the server\n");
        return 1;
    }
    const QString streamURL = server.baseURL() + u"/s/long.mp3"_s;

    AudioQueuePlayer player(noHandlers());
    BarePlaybin floor;

    // Start: the wrapper and the floor take turns, so that both see the same machine.
    Series local;
    Series network;
    for (int attempt = 0; attempt <= tries; ++attempt) {
        struct Case {
            Series *series;
            QString location;
            QString uri;
        };
        for (const Case &c : {Case{&local, file, QUrl::fromLocalFile(file).toString()},
                              Case{&network, streamURL, streamURL}}) {
            const double wrapper = startWrapper(player, c.location);
            player.removeAllItems();
            const double bare = floor.start(c.uri);
            floor.stop();
            if (attempt == 0)
                continue; // the first start loads plugins and connects to the sound server
            c.series->wrapperTimeouts += wrapper < 0;
            c.series->floorTimeouts += bare < 0;
            if (wrapper < 0 || bare < 0)
                continue;
            c.series->wrapper.push_back(wrapper);
            c.series->floor.push_back(bare);
        }
    }
    std::printf("play request to the first position past 0 (%d tries after the first)\n", tries);
    printSeries("local", local);
    printSeries("stream", network);
    std::fflush(stdout);

    // Memory: short files and streams in turn, each until it plays.
    QStringList locations = shortFiles;
    for (int n = 0; n < 4; ++n)
        locations << server.baseURL() + u"/s/short.mp3?n=%1"_s.arg(n);
    player.removeAllItems();
    player.setItemSource([locations](int index) { return locations.value(index); }, int(locations.size()));
    qint64 afterTen = 0;
    int failures = 0;
    for (int n = 0; n < tracks; ++n) {
        QElapsedTimer clock;
        clock.start();
        player.fetchAndPlay(n % int(locations.size()));
        if (waitFor(clock, [&player] { return player.currentPlaybackTime() > 0; }) < 0)
            ++failures;
        if (n + 1 == 10)
            afterTen = bench::residentKiB();
    }
    player.removeAllItems();
    QElapsedTimer settle;
    settle.start();
    waitFor(settle, [&settle] { return settle.elapsed() > 500; }); // old pipelines go away
    const qint64 atEnd = bench::residentKiB();
    std::printf("resident memory: %lld KiB after 10 tracks, %lld KiB after %d; growth %.2f MB (%d did not start)\n",
                afterTen, atEnd, tracks, double(atEnd - afterTen) / 1024.0, failures);
    return 0;
}
