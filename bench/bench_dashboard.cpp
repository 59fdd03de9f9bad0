// The progress dashboard over 200 marked sessions, built and painted for the first time,
// beside SessionStore::reload() of the same 200 sessions in the same run. Goal: the dashboard
// under 100 ms.

#include "progressdashboard.h"
#include "resultsessions.h"
#include "sessionstore.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Times two ways of going through the same stored sessions: reading them again with the store, and
// building, showing and grabbing a new dashboard on top of it. main() saves the generated sessions
// into a temporary folder and publishes the store through a global pointer before any benchmark
// runs. GoalReporter then picks the medians out of the results and prints their ratio once both
// benchmarks are done.
constexpr int sessionCount = 200;
// Benchmark functions receive only their State, so the store reaches them through this pointer. It
// is not owned: the object is a local of main() and has to live until the benchmarks have run.
SessionStore *store = nullptr;

void BM_SessionStoreReload(benchmark::State &state)
{
    for (auto _ : state) {
        store->reload();
        benchmark::DoNotOptimize(store->sessions().size());
    }
    state.counters["sessions"] = double(store->sessions().size());
}

void BM_DashboardFirstPaint(benchmark::State &state)
{
    qsizetype shown = 0;
    for (auto _ : state) {
        auto view = std::make_unique<ProgressDashboard>(Rubric::builtin(), store);
        view->resize(1100, 720);
        view->show();
        // Handles the events that showing the widget has queued, before grab() renders it into a
        // pixmap.
        QCoreApplication::processEvents();
        const QPixmap frame = view->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        shown = view->graded().size();
        // Tearing the screen down is not part of showing it.
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    // Shows in the report how many graded sessions the last dashboard held, so a fast time over an
    // empty screen would be noticed.
    state.counters["sessions"] = double(shown);
}

BENCHMARK(BM_SessionStoreReload)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DashboardFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Keeps the medians to print the ratio and the goal at the end.
class GoalReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Keyed by the bare function name, which carries no repetition suffix, so Finalize()
            // can look it up directly. The time is in the benchmark's own unit, milliseconds for
            // both.
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto dashboard = medians.find("BM_DashboardFirstPaint");
        const auto reload = medians.find("BM_SessionStoreReload");
        // A run filtered to one benchmark has no second median, and then no ratio is printed. The
        // last test keeps the division from a zero time.
        if (dashboard == medians.end() || reload == medians.end() || reload->second <= 0)
            return;
        std::printf("dashboard / reload = %.2fx\n", dashboard->second / reload->second);
        std::printf("dashboard median %.1f ms (goal under 100 ms: %s)\n", dashboard->second,
            dashboard->second < 100 ? "met" : "missed");
        std::fflush(stdout);
    }

    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char **argv)
{
    // A platform set by the caller wins, so the same program can also be timed on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    SessionStore sessions(dir.path());
    for (const VivaSession &s : ResultSessions::markedSeries(sessionCount))
        sessions.save(s);
    store = &sessions;
    std::printf("fixtures: %d marked sessions\n", sessionCount);

    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
