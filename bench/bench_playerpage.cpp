// The player page's work for one 0.1 s progress report while a track plays, in the application's
// window: the report itself (elapsed-time label and progress bar) and the repaint it causes, with
// one of the panels open over the cover or none; and the same while the user scrubs, when a report
// only keeps the bar enabled. "area" is the page's repainted area per report in points, "labels"
// how often per report the elapsed time changed.
#include "AppWindow.h"
#include "CPlayerViewController.h"
#include "CSimilarArtistsView.h"
#include "Fonts.h"
#include "HTTPClient.h"
#include "ImageLoader.h"
#include "ScreenHost.h"
#include "ScrubbingSlider.h"
#include "SharedInstance.h"
#include "TestEnvironment.h"
#include "TestRoot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

constexpr float kDuration = 245;

// Adds up what the page's view is asked to repaint.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *view) { view->installEventFilter(this); }
    double area = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += double(rect.width()) * rect.height();
        }
        return false;
    }
};

struct Screen {
    explicit Screen(bool panelOpen)
        : page(std::make_shared<CPlayerViewController>())
    {
        window.setRootViewController(std::make_shared<test::ScreenHost>(page));
        window.show();
        QApplication::processEvents();
        if (panelOpen) {
            page->similarArtistsView()->configWithArray(
                    {QVariantMap{{u"name"_s, u"Glass Harbour"_s}}, QVariantMap{{u"name"_s, u"Kite Theory"_s}},
                     QVariantMap{{u"name"_s, u"Neon Birches"_s}}, QVariantMap{{u"name"_s, u"Сёстры Ветра"_s}}});
            page->similarArtistsButtonTapped(nullptr);
        }
        page->playerUpdateUIForTimer(nullptr, 0, kDuration);
        // Past the panel's fade.
        for (int i = 0; i < 40; ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        window.repaint();
        QApplication::processEvents();
    }

    AppWindow window;
    std::shared_ptr<CPlayerViewController> page;
};

void BM_ProgressReport(benchmark::State &state, bool panelOpen, bool scrubbing)
{
    Screen screen(panelOpen);
    PaintCounter counter(screen.page->view());
    QLabel *label = screen.page->progressLabel();
    if (scrubbing) // the bar moved by the user: the reports leave it and the label alone
        screen.page->progressSliderMoved(screen.page->progressSlider());
    float progress = 12.0f;
    qint64 reports = 0;
    qint64 labels = 0;
    for (auto _ : state) {
        const QString before = label->text();
        screen.page->playerUpdateUIForTimer(nullptr, progress, kDuration);
        QApplication::processEvents(); // the repaint
        labels += label->text() != before;
        progress += 0.1f;
        if (progress >= kDuration)
            progress = 0;
        ++reports;
    }
    state.counters["area"] = reports ? counter.area / double(reports) : 0;
    state.counters["labels"] = reports ? double(labels) / double(reports) : 0;
}
BENCHMARK_CAPTURE(BM_ProgressReport, playing, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProgressReport, playingPanelOpen, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProgressReport, scrubbing, false, true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    test::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutions();
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false"_s);
    test::Root root;
    Installed<ImageLoader> images(root.httpClient());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
