// The browse page's favourites refresh over 10,000 favourites in the application's window: the
// downloads playlist found, its tracks sorted newest first, converted into new records, and the
// favourites list's section reloaded. Run with the favourites tab shown (and once with the frame
// painted after it) and hidden behind the friends tab, as it is when a favourite is added from the
// search results; then the same steps one at a time, to see where the time goes.
// "rows" is the favourites list's length afterwards, "cells" the row widgets alive.
#include "AppWindow.h"
#include "Button.h"
#include "CBrowseViewController.h"
#include "CTrackBrowseCell.h"
#include "CTracksListViewController.h"
#include "Fonts.h"
#include "ManagedObjectContext.h"
#include "ScreenHost.h"
#include "TestEnvironment.h"
#include "TestRoot.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFavourites = 10000;

// Stored one by one, as the downloader adds them, so each has a time of its own.
void storeFavourites(int count)
{
    ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    auto playlist = ZRPlaylist::insertInManagedObjectContext(context);
    playlist->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
    playlist->setTitle(u"Загрузки"_s);
    for (int i = 0; i < count; ++i) {
        CMusic music;
        music.setMID(u"2718281_%1"_s.arg(456239000 + i));
        music.setTitle(u"Track %1 of a title long enough to be elided"_s.arg(i));
        music.setArtist(u"Artist %1"_s.arg(i % 97));
        music.setDuration(60 + i % 400);
        music.setUrlString(u"http://127.0.0.1:9/audio/%1.mp3"_s.arg(i));
        auto stored = ZRMusic::musicWithCMusic(music, context);
        stored->setUpdatedAt(QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(i) * 1000, Qt::UTC));
        playlist->addMusicsForPlaylistObject(stored.get());
    }
    context->save();
}

struct Screen {
    explicit Screen(bool favouritesShown)
        : page(std::make_shared<CBrowseViewController>())
    {
        window.setRootViewController(std::make_shared<test::ScreenHost>(page));
        window.show();
        QApplication::processEvents();
        if (favouritesShown)
            page->favoritesButtonTapped(nullptr);
        // In the middle of the list, where neither end limits the rows in view.
        TableView *table = page->favoritesViewController()->table();
        table->setContentOffset(QPoint(0, table->maximumContentOffset() / 2));
        window.repaint();
    }

    void count(benchmark::State &state) const
    {
        const auto list = page->favoritesViewController();
        state.counters["rows"] = double(list->musicsArray().size());
        state.counters["cells"] = double(list->table()->findChildren<CTrackBrowseCell *>().size());
        if (list->musicsArray().size() != kFavourites)
            state.SkipWithError("the favourites list does not hold every favourite");
    }

    AppWindow window;
    std::shared_ptr<CBrowseViewController> page;
};

void BM_FavoritesUpdated(benchmark::State &state, bool shown, bool paint)
{
    Screen screen(shown);
    for (auto _ : state) {
        screen.page->favoritesUpdated();
        if (paint)
            screen.window.repaint();
    }
    screen.count(state);
}
BENCHMARK_CAPTURE(BM_FavoritesUpdated, shown, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FavoritesUpdated, shownAndPainted, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FavoritesUpdated, hidden, false, false)->Unit(benchmark::kMillisecond);

// The steps alone, done as the refresh does them.
std::shared_ptr<ZRPlaylist> downloads()
{
    return ManagedObjectContext::defaultContext()->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType,
                                                                         ZRPlaylistTypeDownloads);
}

void BM_StepFetch(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<std::shared_ptr<ZRMusic>> stored = downloads()->musicsForPlaylist();
        benchmark::DoNotOptimize(stored.size());
    }
}
BENCHMARK(BM_StepFetch)->Unit(benchmark::kMillisecond);

void BM_StepSort(benchmark::State &state)
{
    const QList<std::shared_ptr<ZRMusic>> stored = downloads()->musicsForPlaylist();
    for (auto _ : state) {
        std::vector<std::pair<qint64, const ZRMusic *>> order;
        order.reserve(size_t(stored.size()));
        for (const auto &music : stored)
            order.emplace_back(music->updatedAt().toMSecsSinceEpoch(), music.get());
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StepSort)->Unit(benchmark::kMillisecond);

void BM_StepConvert(benchmark::State &state)
{
    const QList<std::shared_ptr<ZRMusic>> stored = downloads()->musicsForPlaylist();
    for (auto _ : state) {
        QList<CMusicPtr> musics;
        musics.reserve(stored.size());
        for (const auto &music : stored)
            musics.append(music->cMusic());
        benchmark::DoNotOptimize(musics.data());
    }
}
BENCHMARK(BM_StepConvert)->Unit(benchmark::kMillisecond);

void BM_StepReload(benchmark::State &state)
{
    Screen screen(true);
    const auto list = screen.page->favoritesViewController();
    const QList<CMusicPtr> musics = list->musicsArray();
    for (auto _ : state) {
        list->setMusicsArray(musics);
        list->table()->reloadSections(0);
    }
    screen.count(state);
}
BENCHMARK(BM_StepReload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    test::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutions();
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false"_s);
    test::Root root;
    storeFavourites(kFavourites);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
