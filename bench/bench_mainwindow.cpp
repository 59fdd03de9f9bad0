// Start-up to the first painted main window with 500 stored sessions, beside SessionStore's
// reload of the same sessions alone: the whole application start-up (the first one in the
// process also starts GStreamer and lists the cameras), and the window alone on the other
// shared objects. Run under scripts/with-test-services (it needs a display and the keyring).

#include "appsettings.h"
#include "capturedevices.h"
#include "datapaths.h"
#include "examineradapter.h"
#include "fixturesessions.h"
#include "kestovaapp.h"
#include "knowledgebase.h"
#include "mainwindow.h"
#include "ratioreporter.h"
#include "sessionstore.h"
#include "sidebar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

constexpr int sessionCount = 500;

// Stops the clock at the first paint of the watched widget.
class FirstPaint : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Shows the window and turns the event loop until its session list has painted; returns the
// seconds since `timer` started.
double showUntilPainted(MainWindow &window, const QElapsedTimer &timer)
{
    FirstPaint watcher;
    window.sidebar()->viewport()->installEventFilter(&watcher);
    window.show();
    while (!watcher.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.sidebar()->viewport()->removeEventFilter(&watcher);
    return double(timer.nsecsElapsed()) / 1e9;
}

void startUpToFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        {
            KestovaApp app;
            state.SetIterationTime(showUntilPainted(*app.mainWindow(), timer));
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(startUpToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void windowToFirstPaint(benchmark::State &state)
{
    AppSettings settings;
    KnowledgeBase kb(DataPaths::root());
    CaptureDevices devices;
    VivaController controller(devices.controllerDevices(), makeExaminerFactory());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        {
            SessionStore store;
            MainWindow window(&store, &settings, &kb, &controller, &devices);
            state.SetIterationTime(showUntilPainted(window, timer));
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(windowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void storeReload(benchmark::State &state)
{
    SessionStore store;
    for (auto _ : state) {
        store.reload();
        benchmark::DoNotOptimize(store.sessions().size());
    }
}
BENCHMARK(storeReload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    KestovaApp::setUpApplication(app);
    if (!FixtureSessions::writeMany(data.path() + "/Kestova", sessionCount)) {
        std::fprintf(stderr, "could not write the sessions\n");
        return 1;
    }
    return runWithRatios(argc, argv,
        { { "window to first paint beyond the reload", "windowToFirstPaint", "storeReload", 150,
              Comparison::Kind::difference },
            { "start-up to first paint beyond the reload", "startUpToFirstPaint", "storeReload",
                150, Comparison::Kind::difference } });
}
