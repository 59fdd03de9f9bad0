// Start-up to the first painted main window with 500 stored sessions, as a student meets it: a
// new process of the application, timed from its launch until its window (the session list
// included) is on the screen. Once with a fresh GStreamer registry each time (as on a fresh
// account's first start), once with the registry already built, beside SessionStore's reload of
// the same sessions in a warm process. Also the window alone, built on shared objects that
// already exist (with fake capture). Goals: the fresh start under 300 ms, the warm start under 150
// ms beyond the reload. Run under scripts/with-test-services (a display, the keyring, a sound
// server):
//
//   scripts/with-test-services taskset -c 0,1 build/bench/bench_mainwindow

#include "afterpaint.h"
#include "capturedevices.h"
#include "controllerrig.h"
#include "fixturesessions.h"
#include "kestovaapp.h"
#include "mainwindow.h"
#include "ratioreporter.h"
#include "sessionstore.h"
#include "sidebar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr int sessionCount = 500;
constexpr const char *childFlag = "--child-start";

QTemporaryDir *warmCache = nullptr;
QString dataRoot; // the 500 sessions

// The CPU time of this process so far, all its threads, in seconds.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds
        = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The application as main() runs it; prints "painted" and the CPU time it took once the session
// list is on the screen, and quits once the devices are known, so that nothing is left half done.
int runChild(int argc, char **argv)
{
    return runKestova(argc, argv, [](KestovaApp &app) {
        AfterPaint::run(app.mainWindow()->sidebar()->viewport(), [] {
            std::printf("painted %.6f\n", cpuSeconds());
            std::fflush(stdout);
        });
        CaptureDevices *devices = app.devices();
        const auto quit = [] { QCoreApplication::quit(); };
        QObject::connect(
            devices, &CaptureDevices::devicesKnownChanged, qApp, quit, Qt::QueuedConnection);
        QTimer::singleShot(60000, qApp, quit);
    });
}

struct Start
{
    double seconds = 0; // from the launch
    double cpuSeconds = 0; // the child's, all threads
};

// From the launch of a child until it has painted its window, the child's caches (GStreamer's
// registry among them) in cacheHome; nothing when it did not paint and quit.
std::optional<Start> childStartToFirstPaint(const QString &cacheHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    environment.insert(QStringLiteral("GST_REGISTRY"), cacheHome + "/gstreamer-registry.bin");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(childFlag) });
    std::optional<Start> start;
    while (!start && child.waitForReadyRead(60000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            if (line.startsWith("painted "))
                start = Start { double(timer.nsecsElapsed()) / 1e9,
                    line.mid(8).trimmed().toDouble() };
        }
    }
    if (!child.waitForFinished(60000))
        child.kill();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return start;
}

void measureStart(benchmark::State &state, const QString &cacheHome)
{
    const std::optional<Start> start = childStartToFirstPaint(cacheHome);
    if (!start)
        state.SkipWithError("the application did not paint its window and quit");
    state.SetIterationTime(start ? start->seconds : 0);
    // Less at the mercy of a busy machine than the time on the clock.
    state.counters["cpu_ms"] = start ? 1000 * start->cpuSeconds : 0;
}

void freshRegistryStartToFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir cache;
        measureStart(state, cache.path());
    }
}
BENCHMARK(freshRegistryStartToFirstPaint)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void warmStartToFirstPaint(benchmark::State &state)
{
    for (auto _ : state)
        measureStart(state, warmCache->path());
}
BENCHMARK(warmStartToFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Shows the window and turns the event loop until its session list has painted; returns the
// seconds since `timer` started.
double showUntilPainted(MainWindow &window, const QElapsedTimer &timer)
{
    bool painted = false;
    AfterPaint::run(window.sidebar()->viewport(), [&painted] { painted = true; });
    window.show();
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e9;
}

// The other shared objects on fakes: no camera or microphone keeps running between the
// measures of this process and of its children.
void windowToFirstPaint(benchmark::State &state)
{
    ControllerRig rig;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        {
            SessionStore store(dataRoot);
            MainWindow window(
                &store, rig.settings.get(), rig.kb.get(), rig.controller.get(), nullptr);
            state.SetIterationTime(showUntilPainted(window, timer));
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(windowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void storeReload(benchmark::State &state)
{
    SessionStore store(dataRoot);
    for (auto _ : state) {
        store.reload();
        benchmark::DoNotOptimize(store.sessions().size());
    }
}
BENCHMARK(storeReload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], childFlag) == 0)
        return runChild(argc, argv);

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    KestovaApp::setUpApplication(app);
    dataRoot = data.path() + "/Kestova";
    if (!FixtureSessions::writeMany(dataRoot, sessionCount)) {
        std::fprintf(stderr, "could not write the sessions\n");
        return 1;
    }
    // The warm start's registry is built by a first start of its own.
    QTemporaryDir cache;
    warmCache = &cache;
    if (!childStartToFirstPaint(cache.path())) {
        std::fprintf(stderr, "the application did not start\n");
        return 1;
    }
    return runWithRatios(argc, argv,
        { { "first painted window, fresh GStreamer registry", "freshRegistryStartToFirstPaint", {},
              300, Comparison::Kind::figure },
            { "first painted window beyond the store's reload, warm", "warmStartToFirstPaint",
                "storeReload", 150, Comparison::Kind::difference } });
}
