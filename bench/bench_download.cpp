// Downloads and the launch sweep:
// - a 1 GiB body from a local server into a file, through the HTTP client alone and through the
//   downloader (a favourite with the flag set), each as a ratio of the throughput of `curl -o`
//   from the same server in the same iteration, with the peak resident memory growth over it;
// - the launch sweep over a documents directory of 10,000 track files, half of them orphans,
//   and with none to delete; and the total-size sum over 10,000 favourites.
//
// The server runs in a child process forked before Qt starts, so that its buffers do not count
// in this process's memory and it never competes for this process's main thread.
#include "AppConfig.h"
#include "AppRoot.h"
#include "DocumentsDirectory.h"
#include "HTTPClient.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "UserDefaults.h"
#include "ZRDataModel.h"
#include "ZRDownloader.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

AppRoot *g_root = nullptr; // made in main()

constexpr qint64 kBodyBytes = qint64(1) << 30; // 1 GiB
constexpr int kSweepFiles = 10000;

// --- the server (child process, no Qt) ----------------------------------------------------

void sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        size -= size_t(sent);
    }
}

// Answers "GET /bytes/<n>" with n bytes, then closes.
void answer(int fd)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            return;
        }
        request.append(buffer, size_t(got));
    }
    const size_t at = request.find("/bytes/");
    const long long total = at == std::string::npos ? 0 : std::atoll(request.c_str() + at + 7);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(total)
                             + "\r\nConnection: close\r\n\r\n";
    sendAll(fd, head.data(), head.size());
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7 % 251);
    for (long long left = total; left > 0;) {
        const size_t n = size_t(std::min<long long>(left, (long long)chunk.size()));
        sendAll(fd, chunk.data(), n);
        left -= (long long)n;
    }
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
}

[[noreturn]] void serve(int listener)
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            std::thread(answer, fd).detach();
    }
}

pid_t g_server = -1;
int g_port = 0;

bool startServer()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    g_port = ntohs(address.sin_port);
    g_server = ::fork();
    if (g_server == 0)
        serve(listener);
    ::close(listener);
    return g_server > 0;
}

QUrl bodyURL()
{
    return QUrl(u"http://127.0.0.1:%1/bytes/%2"_s.arg(g_port).arg(kBodyBytes));
}

// --- measuring ------------------------------------------------------------------------------

// A value of /proc/self/status in kB.
qint64 statusKB(const char *key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets VmHWM start again from the current resident size.
void resetPeakRSS()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double secondsOfCurl(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(u"curl"_s, {u"-s"_s, u"--http1.1"_s, u"-o"_s, path, bodyURL().toString()});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (status != 0 || QFileInfo(path).size() != kBodyBytes)
        return -1;
    return seconds;
}

struct Run {
    double seconds = -1;
    double rssGrowthMB = 0;
};

// Times one of our downloads and the memory it took on top of what was resident before.
// Times one of our downloads and the memory it took on top of what was resident before. start
// begins the download and calls its argument with whether the file came out whole.
template <class Start>
Run measure(Start start)
{
    const qint64 before = statusKB("VmRSS");
    resetPeakRSS();
    QEventLoop loop;
    bool ok = false;
    bool finished = false;
    QElapsedTimer timer;
    timer.start();
    start([&](bool succeeded) {
        ok = succeeded;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    Run run;
    run.seconds = ok ? double(timer.nsecsElapsed()) / 1e9 : -1;
    run.rssGrowthMB = double(statusKB("VmHWM") - before) / 1024.0;
    return run;
}

bool isWhole(const QString &path)
{
    return QFileInfo(path).size() == kBodyBytes;
}

template <class Start>
void downloadAgainstCurl(benchmark::State &state, const QString &path, Start start,
                         const std::function<void()> &reset = {})
{
    const QString curlPath = documentsDirectory() + u"/curl.mp3"_s;
    std::vector<double> ratios;
    double ours = 0, curl = 0, peak = 0;
    bool curlFirst = true;
    for (auto _ : state) {
        double curlSeconds = -1;
        // Alternating the order, so neither side always meets a page cache the other one filled.
        if (curlFirst)
            curlSeconds = secondsOfCurl(curlPath);
        const Run run = measure(start);
        if (!curlFirst)
            curlSeconds = secondsOfCurl(curlPath);
        curlFirst = !curlFirst;
        if (reset)
            reset();
        QFile::remove(path);
        QFile::remove(curlPath);
        if (run.seconds < 0 || curlSeconds < 0) {
            state.SkipWithError("a download failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        ratios.push_back(curlSeconds / run.seconds);
        ours += run.seconds;
        curl += curlSeconds;
        peak = std::max(peak, run.rssGrowthMB);
    }
    std::sort(ratios.begin(), ratios.end());
    const double mib = double(kBodyBytes) / (1024.0 * 1024.0) * double(state.iterations());
    state.counters["ours_MiBps"] = mib / ours;
    state.counters["curl_MiBps"] = mib / curl;
    state.counters["ratio_to_curl_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_to_curl_min"] = ratios.front();
    state.counters["peak_rss_growth_MB"] = peak;
    state.SetBytesProcessed(int64_t(kBodyBytes) * state.iterations());
}

void BM_Download1GiB_HTTPClient(benchmark::State &state)
{
    const QString path = documentsDirectory() + u"/client.mp3"_s;
    downloadAgainstCurl(state, path, [&](const std::function<void(bool)> &done) {
        HTTPClient::shared().download({bodyURL(), path, {}}, [done, path](const HTTPOperationPtr &, const HTTPResult &result) {
            done(result.ok() && isWhole(path));
        });
    });
}

// The road of a favourite: queued, streamed into its file, added to the playlist. The playlist's
// durable save is timed apart (add_and_save_ms): its fsync may also have to wait for the file
// just written to reach the disk.
void BM_Download1GiB_ZRDownloader(benchmark::State &state)
{
    QTemporaryDir storeDir;
    ManagedObjectContext::setupDefaultStack(libraryDataModel(), storeDir.filePath(u"Zarnik.sqlite"_s));
    UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), true);
    ZRDownloader downloader(g_root->downloaderDependencies());
    auto music = std::make_shared<CMusic>();
    music->setMID(u"456239017"_s);
    music->setUrlString(bodyURL().toString());
    std::function<void(bool)> finished;
    QElapsedTimer sinceStart;
    qint64 bodyWrittenNs = 0, savedNs = 0;
    double addAndSaveMs = 0;
    QObject observer;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NTF_DOWNLOADER_UPDATED, &observer, [&](const Notification &) {
        const ZRMusicDownloadingState now = downloader.getMusicDownloadingStateForMusic(music);
        if (finished && now != ZRMusicDownloadingStateDownloading && now != ZRMusicDownloadingStateWaiting) {
            const auto done = std::exchange(finished, nullptr);
            done(now == ZRMusicDownloadingStateDownloaded && isWhole(music->filePath()));
        }
    });
    center.addObserver(NTF_DOWNLOADER_PROGRESS_UPDATED, &observer, [&](const Notification &n) {
        if (n.userInfo.value(u"progress"_s).toFloat() == 1.0f)
            bodyWrittenNs = sinceStart.nsecsElapsed();
    });
    center.addObserver(NTF_PLAYLISTS_UPDATED, &observer, [&](const Notification &) {
        if (finished)
            savedNs = sinceStart.nsecsElapsed();
    });
    downloadAgainstCurl(
        state, music->filePath(),
        [&](const std::function<void(bool)> &done) {
            finished = done;
            sinceStart.start();
            downloader.downloadMusic(music);
        },
        [&] {
            addAndSaveMs += double(savedNs - bodyWrittenNs) / 1e6;
            downloader.cancelDownloadingOrRemoveMusic(music);
        });
    state.counters["add_and_save_ms"] = addAndSaveMs / double(std::max<int64_t>(1, state.iterations()));
    ManagedObjectContext::cleanUpDefaultStack();
}

// --- the launch sweep -----------------------------------------------------------------------

// A store whose favourites own the files 0..favourites-1, and a documents directory with those
// files plus orphans.
struct SweepFixture {
    QTemporaryDir storeDir;
    int favourites;

    explicit SweepFixture(int favouriteCount) : favourites(favouriteCount)
    {
        QDir(documentsDirectory()).removeRecursively();
        ManagedObjectContext *context =
            ManagedObjectContext::setupDefaultStack(libraryDataModel(), storeDir.filePath(u"Zarnik.sqlite"_s));
        auto playlist = ZRPlaylist::insertInManagedObjectContext(context);
        playlist->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
        playlist->setTitle(u"Загрузки"_s);
        for (int i = 0; i < favourites; ++i) {
            CMusic music;
            music.setMID(QString::number(456239000 + i));
            playlist->addMusicsForPlaylistObject(ZRMusic::musicWithCMusic(music, context).get());
        }
        context->save();
        writeFiles(0, favourites);
    }
    ~SweepFixture() { ManagedObjectContext::cleanUpDefaultStack(); }

    static void writeFiles(int from, int to)
    {
        const QString directory = documentsDirectory() + u'/';
        for (int i = from; i < to; ++i) {
            QFile file(directory + QString::number(456239000 + i) + u".mp3"_s);
            if (file.open(QIODevice::WriteOnly))
                file.write("ID3");
        }
    }
};

void BM_LaunchSweep(benchmark::State &state)
{
    const int favourites = int(state.range(0));
    SweepFixture fixture(favourites);
    ZRDownloader downloader(g_root->downloaderDependencies());
    for (auto _ : state) {
        state.PauseTiming();
        SweepFixture::writeFiles(favourites, kSweepFiles); // the orphans
        state.ResumeTiming();
        downloader.deleteAllUnnecessaryMucics();
    }
    const int left = int(QDir(documentsDirectory()).entryList(QDir::Files).size());
    state.counters["files"] = kSweepFiles;
    state.counters["deleted_per_sweep"] = kSweepFiles - favourites;
    if (left != favourites)
        state.SkipWithError("the sweep left the wrong files");
}

void BM_TotalSizeOf10000Favourites(benchmark::State &state)
{
    SweepFixture fixture(kSweepFiles);
    ZRDownloader downloader(g_root->downloaderDependencies());
    for (auto _ : state)
        benchmark::DoNotOptimize(downloader.getTotalSizeOfMusicsInMB());
}

} // namespace

BENCHMARK(BM_Download1GiB_HTTPClient)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download1GiB_ZRDownloader)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchSweep)->Arg(kSweepFiles / 2)->Arg(kSweepFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TotalSizeOf10000Favourites)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Before Qt exists: the child must not inherit any of its threads.
    if (!startServer()) {
        std::fprintf(stderr, "bench_download: cannot start the local server\n");
        return 1;
    }
    // The files go to the temporary directory, or where ZARNIK_BENCH_DIR says (a tmpfs such as
    // /dev/shm takes the disk's writeback out of the figures).
    const QString place = qEnvironmentVariableIsSet("ZARNIK_BENCH_DIR") ? qEnvironmentVariable("ZARNIK_BENCH_DIR")
                                                                        : QDir::tempPath();
    QTemporaryDir home(place + u"/bench_download-XXXXXX"_s);
    std::fprintf(stderr, "bench_download: files under %s\n", qPrintable(home.path()));
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_s).toLocal8Bit());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false"_s);
    AppRoot root;
    g_root = &root;
    if (QStandardPaths::findExecutable(u"curl"_s).isEmpty()) {
        std::fprintf(stderr, "bench_download: curl is needed (scripts/deps installs it)\n");
        ::kill(g_server, SIGKILL);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::kill(g_server, SIGKILL);
    ::waitpid(g_server, nullptr, 0);
    return 0;
}
