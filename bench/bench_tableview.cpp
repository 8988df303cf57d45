// The table of 10,000 tracks: a reload of the whole table and of its one section, a scroll from
// end to end, and a reload with the repaint of the screen that follows it. Rows are cells like the
// track list's: swipeable, three labels, a progress band. "cells" is the number of cell widgets
// alive afterwards; "step" the time of one scroll step.
#include "ProgressView.h"
#include "SwipeTableViewCell.h"
#include "TableView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

namespace {

constexpr int kRows = 10000;

class TrackCell : public SwipeTableViewCell
{
public:
    TrackCell()
        : SwipeTableViewCell(QStringLiteral("TrackCellID"))
        , m_title(new QLabel(contentView()))
        , m_artist(new QLabel(contentView()))
        , m_duration(new QLabel(contentView()))
        , m_band(new ProgressView(contentView()))
    {
        m_band->setGeometry(0, 0, 320, 44);
        m_band->setScale(1, 60);
        m_title->setGeometry(15, 4, 240, 20);
        m_artist->setGeometry(15, 22, 240, 18);
        m_duration->setGeometry(260, 12, 50, 20);
    }

    void configure(int row)
    {
        m_title->setText(QStringLiteral("Track %1").arg(row));
        m_artist->setText(QStringLiteral("Artist %1").arg(row % 97));
        m_duration->setText(QStringLiteral("%1:%2").arg(row % 9).arg(row % 60, 2, 10, QLatin1Char('0')));
        m_band->setVisible(row % 50 == 0);
        m_band->setProgress(0, false);
    }

private:
    QLabel *m_title;
    QLabel *m_artist;
    QLabel *m_duration;
    ProgressView *m_band;
};

class Tracks : public TableViewDataSource, public SwipeTableViewCellDelegate
{
public:
    int numberOfRowsInSection(TableView *, int) override { return kRows; }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override
    {
        auto *cell = static_cast<TrackCell *>(table->dequeueReusableCellWithIdentifier(QStringLiteral("TrackCellID")));
        if (!cell)
            cell = new TrackCell;
        cell->setDelegate(this);
        cell->setFirstState(QPixmap(), QColor(245, 160, 47));
        cell->setMode(SwipeTableViewCell::ModeSpringBack);
        cell->configure(indexPath.row);
        return cell;
    }
    void didEndSwiping(SwipeTableViewCell *, SwipeTableViewCell::State, SwipeTableViewCell::Mode) override {}
};

// A window of the application's size whose table is scrolled to the middle of the list.
struct Screen {
    Screen()
    {
        window.resize(320, 568);
        table = new TableView(&window);
        table->setGeometry(0, 64, 320, 504);
        table->setDataSource(&tracks);
        window.show();
        QApplication::processEvents();
        table->setContentOffset(QPoint(0, kRows * 44 / 2));
    }

    int liveCells() const { return int(table->viewport()->findChildren<TableViewCell *>().size()); }

    Tracks tracks;
    QWidget window;
    TableView *table;
};

void BM_ReloadData(benchmark::State &state)
{
    Screen screen;
    for (auto _ : state)
        screen.table->reloadData();
    state.counters["cells"] = screen.liveCells();
}
BENCHMARK(BM_ReloadData)->Unit(benchmark::kMicrosecond);

void BM_ReloadSection(benchmark::State &state)
{
    Screen screen;
    for (auto _ : state)
        screen.table->reloadSections(0);
    state.counters["cells"] = screen.liveCells();
}
BENCHMARK(BM_ReloadSection)->Unit(benchmark::kMicrosecond);

void BM_ReloadDataAndRepaint(benchmark::State &state)
{
    Screen screen;
    for (auto _ : state) {
        screen.table->reloadData();
        screen.window.repaint();
    }
    state.counters["cells"] = screen.liveCells();
}
BENCHMARK(BM_ReloadDataAndRepaint)->Unit(benchmark::kMicrosecond);

// From the top to the bottom in steps of the size of a quick drag's mouse moves.
void BM_ScrollEndToEnd(benchmark::State &state)
{
    const int stepSize = int(state.range(0));
    Screen screen;
    const int end = screen.table->maximumContentOffset();
    int steps = 0;
    for (auto _ : state) {
        steps = 0;
        for (int y = 0; y <= end; y += stepSize, ++steps)
            screen.table->setContentOffset(QPoint(0, y));
        screen.table->setContentOffset(QPoint(0, 0));
    }
    state.counters["cells"] = screen.liveCells();
    state.counters["step"] = benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollEndToEnd)->Arg(7)->Arg(44)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
