// How long the stand-in takes to be ready: from starting the process until its first line, the
// base address, which it prints only once the streams are made or loaded and it listens.
// - from a clean work folder (every MP3 encoded);
// - a second start on the same folder (the MP3s read back);
// - a second start with --tls (a certificate authority and a server certificate made for the run).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

const QString kStandIn = QStringLiteral(ZARNIK_STANDIN_PATH);

// Seconds until the first line, or a negative number when there was none.
double timeToReady(const QString &workFolder, const QStringList &extra)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(kStandIn, QStringList{QStringLiteral("--work-dir"), workFolder} + extra);
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return -1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(10000);
    return seconds;
}

void run(benchmark::State &state, bool clean, const QStringList &extra)
{
    QTemporaryDir shared;
    if (!clean && timeToReady(shared.path(), {}) < 0) { // the first start, not measured
        state.SkipWithError("the stand-in did not start");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir fresh;
        const double seconds = timeToReady(clean ? fresh.path() : shared.path(), extra);
        if (seconds < 0) {
            state.SkipWithError("the stand-in did not start");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_CleanStart(benchmark::State &state) { run(state, true, {}); }
void BM_SecondStart(benchmark::State &state) { run(state, false, {}); }
void BM_SecondStartTLS(benchmark::State &state) { run(state, false, {QStringLiteral("--tls")}); }

} // namespace

BENCHMARK(BM_CleanStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(BM_SecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_SecondStartTLS)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
