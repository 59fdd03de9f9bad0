// Main-thread time of one 0.5 s tick of a presentation with 1,000 transcript segments and 200
// screenshots, with the presentation screen shown and with no screen at all; the difference is
// what the screen adds (goal: under 2 ms, since nothing is rebuilt when nothing changed).
//
//   build/bench/bench_liveviva
//
// The controller runs on the test rig (fake capture, hand-driven clock, a ticker that fires on
// every turn of the event loop), so one iteration is: the clock moves 0.5 s, the loop turns
// once for the tick and once more for the repaints it asked for.
#include "controllerrig.h"
#include "livetranscript.h"
#include "livevivaview.h"
#include "presentingview.h"
#include "ratioreporter.h"
#include "slidesstrip.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

QByteArray jpeg(int i)
{
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 7 % 360, 150, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 72);
    return bytes;
}

std::unique_ptr<ControllerRig> presentingRig()
{
    auto rig = std::make_unique<ControllerRig>([](ControllerTiming &timing) {
        timing.tickInterval = 0ms;
        timing.notesInterval = 24h;
    });
    if (!rig->startViva())
        qFatal("the viva did not start");
    for (int i = 0; i < 1000; ++i) {
        rig->transcriber->emitFinal(i * 2.0, i * 2.0 + 1.5,
            QStringLiteral("Segment %1: what the student said about the design, its "
                           "evaluation and the results.")
                .arg(i));
    }
    for (int i = 0; i < 200; ++i)
        rig->screen->emitScreen(jpeg(i));
    // The deferred save of all that is over before measuring.
    ControllerRig::until([] { return false; }, 300);
    return rig;
}

void tick(ControllerRig &rig)
{
    rig.advance(500ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void measure(benchmark::State &state, ControllerRig &rig)
{
    const double before = rig.controller->elapsed();
    for (auto _ : state)
        tick(rig);
    // 0.5 when every iteration really ticked.
    state.counters["clockPerTick"]
        = (rig.controller->elapsed() - before) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_TickWithoutScreen(benchmark::State &state)
{
    const std::unique_ptr<ControllerRig> rig = presentingRig();
    measure(state, *rig);
}

void BM_TickWithPresentingScreen(benchmark::State &state)
{
    const std::unique_ptr<ControllerRig> rig = presentingRig();
    LiveVivaView view(
        rig->controller.get(), rig->store.get(), rig->settings.get(), rig->kb.get(), nullptr);
    view.setRubricLibrary(rig->rubrics.get());
    view.resize(1100, 720);
    view.show();
    auto *screen = qobject_cast<PresentingView *>(view.currentScreen());
    if (!screen)
        qFatal("the presentation screen is not shown");
    ControllerRig::until([] { return false; }, 200);
    const int transcriptRebuilds = screen->transcript()->rebuilds();
    const int slideRebuilds = screen->slides()->rebuilds();
    measure(state, *rig);
    state.counters["transcriptRebuilds"] = screen->transcript()->rebuilds() - transcriptRebuilds;
    state.counters["slideRebuilds"] = screen->slides()->rebuilds() - slideRebuilds;
}

} // namespace

BENCHMARK(BM_TickWithoutScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickWithPresentingScreen)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runWithRatios(argc, argv,
        { { "presentation tick, what the screen adds", "BM_TickWithPresentingScreen",
            "BM_TickWithoutScreen", 2000, Comparison::Kind::difference } });
}
