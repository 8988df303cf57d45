// The persistent library: durable addMusic, containsMusic among 10,000 favourites, reading the
// favourites newest first as CMusic records, and opening a store of that size at launch.
#include "Clock.h"
#include "NotificationCenter.h"
#include "SharedInstance.h"
#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Sizes the stores and also fixes which indices are present: a filled store holds favourites 0 to
// 9999, so an index from 10000 up is known to be absent.
constexpr int kFavourites = 10000;

// Deterministic in i, so a benchmark can rebuild any stored record, or one known to be missing,
// without keeping a list. For i = 350 the ID is 456239350 and the duration 200 + 350 % 300 = 250;
// durations stay within 200 to 499.
CMusic favourite(int i)
{
    CMusic music;
    music.setMID(QString::number(456239000 + i));
    music.setOwnerID(u"-2001"_s);
    music.setAlbumID(u"77"_s);
    music.setArtist(u"Земфира"_s);
    music.setTitle(u"Хочешь? (Live) "_s + QString::number(i));
    music.setUrlString(u"https://cs9-1v4.vk.me/p17/4f2b1a9c8d.mp3?extra="_s + QString::number(i));
    music.setDuration(200 + i % 300);
    return music;
}

// A store at path holding `count` favourites, written with one save.
void fillStore(const QString &path, int count)
{
    // This stack stays the default one on return; callers either open the path again through
    // openDownloads or clean it up themselves.
    ManagedObjectContext *context = ManagedObjectContext::setupDefaultStack(libraryDataModel(), path);
    auto downloads = ZRPlaylist::insertInManagedObjectContext(context);
    downloads->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
    downloads->setTitle(u"Загрузки"_s);
    const QDateTime start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // The reading benchmark sorts on whole milliseconds, so one millisecond is the smallest
        // step that keeps the keys distinct. The last index gets the latest time.
        Clock::setNow(start.addMSecs(i)); // distinct times, so the order is well defined
        downloads->addMusicsForPlaylistObject(ZRMusic::musicWithCMusic(favourite(i), context).get());
    }
    Clock::resetNow();
    context->save();
}

// Expects fillStore to have saved the playlist at path, which it does even for a count of 0.
std::shared_ptr<ZRPlaylist> openDownloads(const QString &path)
{
    ManagedObjectContext *context = ManagedObjectContext::setupDefaultStack(libraryDataModel(), path);
    return context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
}

// Sorts the caller's samples in place, so their arrival order is lost.
void reportPercentiles(benchmark::State &state, std::vector<double> &microseconds)
{
    // With no samples, size() - 1 would wrap around and back() would be undefined.
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    // The rank is truncated, not interpolated: with 2000 samples p50 reads index 999 (from 999.5)
    // and p99 index 1979 (from 1979.01).
    const auto at = [&](double q) { return microseconds[size_t(q * double(microseconds.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = microseconds.back();
}

// Each call adds a new favourite and returns once the store is on disk.
void BM_AddMusic(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zarnik.sqlite"_s);
    fillStore(path, int(state.range(0)));
    const auto downloads = openDownloads(path);
    std::vector<double> latencies;
    // Starts at 100000, far above the prefilled indices, so each call passes an ID the store does
    // not yet hold.
    int next = kFavourites * 10;
    for (auto _ : state) {
        const CMusic music = favourite(next++);
        // The clock starts after the record is built, so the percentiles cover addMusic alone,
        // while the benchmark's own time per iteration also includes favourite() and the
        // push_back.
        const auto begin = std::chrono::steady_clock::now();
        downloads->addMusic(music);
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    reportPercentiles(state, latencies);
    ManagedObjectContext::cleanUpDefaultStack();
}
// The store grows with each iteration, so the fixed count bounds the drift: from 0 to 2000 members
// in one run and from 10000 to 12000 in the other.
BENCHMARK(BM_AddMusic)->Arg(0)->Arg(kFavourites)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ContainsMusic(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zarnik.sqlite"_s);
    fillStore(path, kFavourites);
    const auto downloads = openDownloads(path);
    // Half present (spread over the list), half absent.
    std::vector<CMusic> probes;
    // Odd i gives a stored index, from 150 up to 63 * 150 = 9450; even i gives 10000 to 10062,
    // past the last one stored. Hits and misses therefore alternate.
    for (int i = 0; i < 64; ++i)
        probes.push_back(favourite(i % 2 ? i * 150 : kFavourites + i));
    size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        found += downloads->containsMusic(probes[i++ % probes.size()]);
        benchmark::DoNotOptimize(found);
    }
    // Should come out close to 0.5; another value means lookups are giving wrong answers or the
    // probes no longer match the store.
    state.counters["hit_ratio"] = double(found) / double(state.iterations());
    ManagedObjectContext::cleanUpDefaultStack();
}
BENCHMARK(BM_ContainsMusic)->Unit(benchmark::kNanosecond);

// The favourites list: every member as a CMusic, newest first.
void BM_ReadFavouritesNewestFirst(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zarnik.sqlite"_s);
    fillStore(path, kFavourites);
    const auto downloads = openDownloads(path);
    for (auto _ : state) {
        const QList<std::shared_ptr<ZRMusic>> members = downloads->musicsForPlaylist();
        // The raw pointers are borrowed from members, which must outlive this vector. Reading each
        // date once here leaves the sort comparing plain integers.
        std::vector<std::pair<qint64, ZRMusic *>> byDate;
        byDate.reserve(size_t(members.size()));
        for (const auto &music : members)
            byDate.emplace_back(music->updatedAt().toMSecsSinceEpoch(), music.get());
        std::sort(byDate.begin(), byDate.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QList<CMusicPtr> list;
        list.reserve(qsizetype(byDate.size()));
        for (const auto &entry : byDate)
            list.append(entry.second->cMusic());
        // The size is tested first, so first() is not reached on an empty list. The newest record
        // is index 9999, with ID 456248999.
        if (list.size() != kFavourites || list.first()->mID() != favourite(kFavourites - 1).mID())
            state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(list);
    }
    // Runs while dir still exists, since its destructor removes the directory holding the store.
    ManagedObjectContext::cleanUpDefaultStack();
}
BENCHMARK(BM_ReadFavouritesNewestFirst)->Unit(benchmark::kMillisecond);

// Launch: the store is read whole when it opens.
void BM_OpenStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zarnik.sqlite"_s);
    fillStore(path, kFavourites);
    // Drops the default stack left by fillStore, so the loop opens the path through its own
    // contexts.
    ManagedObjectContext::cleanUpDefaultStack();
    double closing = 0;
    for (auto _ : state) {
        auto context = std::make_unique<ManagedObjectContext>(libraryDataModel(), path);
        if (!context->isOpen() || context->countOfEntities<ZRMusic>() != kFavourites)
            state.SkipWithError("store did not open");
        const auto begin = std::chrono::steady_clock::now();
        // Destroying the context is part of the iteration's measured time, so it is also timed
        // separately; subtracting close_ms from the reported time leaves roughly the cost of
        // opening and counting.
        context.reset();
        closing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["close_ms"] = closing / double(state.iterations());
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv); // notifications are delivered on the main thread
    // What the library needs of the application.
    Installed<NotificationCenter> notifications;
    // Declared after the notification centre and so destroyed before it, with the application
    // object going last.
    Installed<ManagedObjectStack> stack;
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken the flags it knows out of argv, so whatever remains is a
    // mistyped or unsupported option and ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
