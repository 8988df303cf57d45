// The track list screen over 10,000 favourites in the application's window: a reload of the table
// and of its one section, each alone and with the repaint that follows it, and a scroll from end
// to end a row or a screen at a time, painted at every step. Then 1,000 progress reports for the
// downloading row of a 200-row list, each posted, run from the queue and painted.
// "cells" is the number of row widgets alive afterwards (shown or pooled), "visible" the rows in
// view; "step" and "update" the time of one scroll step and of one progress report.
#include "AppWindow.h"
#include "CTrackBrowseCell.h"
#include "CTracksListViewController.h"
#include "Fonts.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ProgressView.h"
#include "ScreenHost.h"
#include "TestEnvironment.h"
#include "TestRoot.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFavourites = 10000;
constexpr int kSearchRows = 200;
constexpr int kProgressReports = 1000;
constexpr int kDownloadingRow = 3; // in view

QList<CMusicPtr> tracks(int count, int firstID)
{
    QList<CMusicPtr> musics;
    musics.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto music = std::make_shared<CMusic>();
        music->setMID(QString::number(firstID + i));
        music->setTitle(u"Track %1 of a title long enough to be elided"_s.arg(i));
        music->setArtist(u"Artist %1"_s.arg(i % 97));
        music->setDuration(60 + i % 400);
        musics.append(music);
    }
    return musics;
}

// The favourites are the downloads playlist, so every row of their list asks the store.
void storeAsFavourites(const QList<CMusicPtr> &musics)
{
    ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    auto playlist = ZRPlaylist::insertInManagedObjectContext(context);
    playlist->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
    playlist->setTitle(u"Загрузки"_s);
    for (const CMusicPtr &music : musics)
        playlist->addMusicsForPlaylistObject(ZRMusic::musicWithCMusic(*music, context).get());
    context->save();
}


// The list shown in a window of its own, from its top.
struct Screen {
    Screen(const QList<CMusicPtr> &musics, bool favourites)
        : list(std::make_shared<CTracksListViewController>())
    {
        list->setIsFavoritesTable(favourites);
        list->view();
        list->setMusicsArray(musics);
        window.setRootViewController(std::make_shared<test::ScreenHost>(list));
        window.show();
        QApplication::processEvents();
        list->reloadData();
        window.repaint();
    }

    TableView *table() const { return list->table(); }
    CTrackBrowseCell *cellAt(int row) const
    {
        return qobject_cast<CTrackBrowseCell *>(table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
    }
    void count(benchmark::State &state) const
    {
        state.counters["cells"] = double(table()->findChildren<CTrackBrowseCell *>().size());
        state.counters["visible"] = double(table()->visibleCells().size());
    }

    AppWindow window;
    std::shared_ptr<CTracksListViewController> list;
};

QList<CMusicPtr> &favourites()
{
    static QList<CMusicPtr> musics = tracks(kFavourites, 456239000);
    return musics;
}

// The middle of the list, where neither end limits the rows in view.
void scrollToMiddle(Screen &screen)
{
    screen.table()->setContentOffset(QPoint(0, screen.table()->maximumContentOffset() / 2));
    screen.window.repaint();
}

void BM_ReloadData(benchmark::State &state)
{
    Screen screen(favourites(), true);
    scrollToMiddle(screen);
    for (auto _ : state)
        screen.table()->reloadData();
    screen.count(state);
}
BENCHMARK(BM_ReloadData)->Unit(benchmark::kMicrosecond);

void BM_ReloadSection(benchmark::State &state)
{
    Screen screen(favourites(), true);
    scrollToMiddle(screen);
    for (auto _ : state)
        screen.table()->reloadSections(0);
    screen.count(state);
}
BENCHMARK(BM_ReloadSection)->Unit(benchmark::kMicrosecond);

// What a change of the favourites costs the screen: the reload and the frame it shows.
void BM_ReloadDataAndRepaint(benchmark::State &state)
{
    Screen screen(favourites(), true);
    scrollToMiddle(screen);
    for (auto _ : state) {
        screen.table()->reloadData();
        screen.window.repaint();
    }
    screen.count(state);
}
BENCHMARK(BM_ReloadDataAndRepaint)->Unit(benchmark::kMicrosecond);

void BM_ReloadSectionAndRepaint(benchmark::State &state)
{
    Screen screen(favourites(), true);
    scrollToMiddle(screen);
    for (auto _ : state) {
        screen.table()->reloadSections(0);
        screen.window.repaint();
    }
    screen.count(state);
}
BENCHMARK(BM_ReloadSectionAndRepaint)->Unit(benchmark::kMicrosecond);

enum class Step { Row, Screen };

// From the top to the bottom, every step laid out and painted as a frame.
void BM_ScrollEndToEnd(benchmark::State &state, Step step)
{
    Screen screen(favourites(), true);
    TableView *table = screen.table();
    const int stepSize = step == Step::Row ? CTrackBrowseCell::kHeight : table->viewport()->height();
    const int end = table->maximumContentOffset();
    int steps = 0;
    for (auto _ : state) {
        steps = 0;
        for (int y = table->minimumContentOffset(); y <= end; y += stepSize, ++steps) {
            table->setContentOffset(QPoint(0, y));
            screen.window.repaint();
        }
        state.PauseTiming();
        table->setContentOffset(QPoint(0, table->minimumContentOffset()));
        state.ResumeTiming();
    }
    screen.count(state);
    state.counters["step_px"] = stepSize;
    state.counters["step"] =
        benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_ScrollEndToEnd, byRow, Step::Row)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScrollEndToEnd, byScreen, Step::Screen)->Unit(benchmark::kMillisecond);

// The way the downloader reports: posted, then run by the list from the main loop.
void postProgress(const CMusicPtr &music, float progress)
{
    NotificationCenter::defaultCenter().post(NTF_DOWNLOADER_PROGRESS_UPDATED,
                                             {{u"music"_s, QVariant::fromValue(music)}, {u"progress"_s, progress}});
    QCoreApplication::sendPostedEvents();
}

// Search results with one row downloading. Nothing downloads for real: the row is the one the
// list remembers, as it would for the downloader's current track.
void BM_ProgressUpdates(benchmark::State &state)
{
    const QList<CMusicPtr> found = tracks(kSearchRows, 700000000);
    Screen screen(found, false);
    screen.list->setDownloadingIndexPathsArray({IndexPath::indexPathForRow(kDownloadingRow, 0)});
    const CMusicPtr downloading = found.at(kDownloadingRow);

    // A report reaches the row's band without a reload: the same widget takes the progress, where
    // a reload would show the row as not downloading (the downloader knows nothing of the track).
    CTrackBrowseCell *before = screen.cellAt(kDownloadingRow);
    postProgress(downloading, 0.5f);
    CTrackBrowseCell *after = screen.cellAt(kDownloadingRow);
    if (!before || after != before || after->progressView()->isHidden() || after->progressView()->progress() != 0.5f) {
        state.SkipWithError("a progress report did not reach the row's band in place");
        return;
    }

    for (auto _ : state) {
        for (int i = 1; i <= kProgressReports; ++i) {
            postProgress(downloading, float(i) / kProgressReports);
            screen.window.repaint();
        }
    }
    if (screen.cellAt(kDownloadingRow) != before || before->progressView()->progress() != 1.0f)
        state.SkipWithError("the row's band did not follow the reports");
    screen.count(state);
    state.counters["update"] = benchmark::Counter(kProgressReports, benchmark::Counter::kIsIterationInvariantRate
                                                                        | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgressUpdates)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    test::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutions();
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false"_s);
    test::Root root;
    storeAsFavourites(favourites());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
