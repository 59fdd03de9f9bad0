// Seek latency of the replay tab: a click on a timeline line to the first new frame from both
// players, on two 60 s movies (camera-like with sound, screen-like without), beside the same
// seek through one bare QMediaPlayer with a video sink. Median and maximum over 20 seeks. Run
// under scripts/with-test-services (it needs a display and a sound server).

#include "playerview.h"
#include "ratioreporter.h"
#include "replayview.h"
#include "sessionstore.h"

#include <QApplication>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int seeks = 20;
// Seeks after which no frame at the target came within 5 s (counted at 5 s). Skipping a
// repetition instead crashes the statistics of Debian 12's Google Benchmark.
int misses = 0;

bool makeMovie(const QString &path, const QString &video, bool withSound)
{
    QString line = "videotestsrc num-buffers=" + video
        + " ! videoconvert ! video/x-raw,format=I420"
          " ! x264enc tune=zerolatency speed-preset=veryfast key-int-max=60"
          " ! video/x-h264,profile=high ! h264parse ! queue ! mux.";
    if (withSound)
        line += " audiotestsrc num-buffers=2813 ! audioconvert ! avenc_aac ! aacparse ! queue ! "
                "mux.";
    line += " qtmux name=mux fragment-duration=1000 ! filesink location=" + path;
    return QProcess::execute("gst-launch-1.0", QProcess::splitCommand("-q " + line)) == 0;
}

// Session time of seek n: spread over the movies, never twice the same place in a row.
double seekTime(int n)
{
    return 1.0 + double((n * 37) % 57);
}

// Turns the event loop until `done` or 5 s.
template <typename F> bool waitFor(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

struct Fixture
{
    QTemporaryDir data;
    std::unique_ptr<SessionStore> store;
    VivaSession session;
    std::unique_ptr<ReplayView> view;
    int next = 0;
    QMediaPlayer bare;
    QVideoSink bareSink;
    QAudioOutput bareSound; // muted, as the replay's screen player has it

    bool ready = false;
    Fixture()
    {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        store = std::make_unique<SessionStore>();
        session.cameraFile = QStringLiteral("camera.mov");
        session.screenFile = QStringLiteral("screen.mov");
        session.cameraOffset = 0.4;
        session.screenOffset = 0.9;
        for (int n = 0; n < seeks; ++n) {
            TranscriptSegment s;
            s.start = seekTime(n);
            s.text = QStringLiteral("line");
            session.transcript.append(s);
        }
        const QString folder = store->folder(session.id);
        if (!makeMovie(folder + "/camera.mov",
                "1800 ! video/x-raw,width=640,height=480,"
                "framerate=30/1",
                true)
            || !makeMovie(folder + "/screen.mov",
                "900 pattern=ball ! video/x-raw,width=1280,height=800,framerate=15/1", false))
            return;
        view = std::make_unique<ReplayView>(session, store.get());
        view->resize(1100, 620);
        view->show();
        ready = waitFor([this] {
            return view->cameraView() && view->screenView()
                && view->cameraView()->player()->mediaStatus() >= QMediaPlayer::LoadedMedia
                && view->screenView()->player()->mediaStatus() >= QMediaPlayer::LoadedMedia;
        });
        view->toggle(); // playing, as after the first click
        QElapsedTimer settle;
        settle.start();
        waitFor([&settle] { return settle.elapsed() > 1000; });
    }
};

// Made in main() after the application object and gone before it.
Fixture *theFixture = nullptr;

Fixture &fixture()
{
    return *theFixture;
}

// The first frame a sink shows within a frame of the target (microseconds into the file).
struct Arrival
{
    Arrival(QVideoSink *sink, qint64 targetMs, qint64 frameMs)
    {
        QObject::connect(
            sink, &QVideoSink::videoFrameChanged, &context, [=, this](const QVideoFrame &frame) {
                if (frame.isValid()
                    && std::abs(frame.startTime() - targetMs * 1000) <= frameMs * 1000)
                    arrived = true;
            });
    }
    bool arrived = false;
    QObject context;
};

void timelineClickToFramesOfBoth(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ready) {
        state.SkipWithError("the movies or the players did not load");
        return;
    }
    for (auto _ : state) {
        const QList<TimelineRow *> rows = f.view->timelineView()->rows();
        TimelineRow *row = rows[f.next++ % rows.size()];
        const double t = row->item().time;
        PlayerView *cam = f.view->cameraView();
        PlayerView *scr = f.view->screenView();
        Arrival camFrame(cam->videoSink(),
            ReplayView::seekTarget(ReplayView::fileTime(t, f.session.cameraOffset),
                cam->player()->duration(), cam->frameMs()),
            cam->frameMs());
        Arrival scrFrame(scr->videoSink(),
            ReplayView::seekTarget(ReplayView::fileTime(t, f.session.screenOffset),
                scr->player()->duration(), scr->frameMs()),
            scr->frameMs());
        QElapsedTimer timer;
        timer.start();
        row->click();
        if (!waitFor([&] { return camFrame.arrived && scrFrame.arrived; }))
            ++misses;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void bareMediaPlayerSeek(benchmark::State &state)
{
    Fixture &f = fixture();
    QMediaPlayer &player = f.bare;
    QVideoSink &sink = f.bareSink;
    static bool loaded = [&f, &player, &sink] {
        player.setVideoSink(&sink);
        f.bareSound.setMuted(true);
        player.setAudioOutput(&f.bareSound);
        player.setSource(QUrl::fromLocalFile(f.store->folder(f.session.id) + "/camera.mov"));
        const bool ok
            = waitFor([&player] { return player.mediaStatus() >= QMediaPlayer::LoadedMedia; });
        player.play();
        return ok;
    }();
    if (!loaded) {
        state.SkipWithError("the movie did not load");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const qint64 target = qint64(seekTime(n++) * 1000);
        Arrival frame(&sink, target, 33);
        QElapsedTimer timer;
        timer.start();
        player.setPosition(target);
        if (!waitFor([&] { return frame.arrived; }))
            ++misses;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

double maximum(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(timelineClickToFramesOfBoth)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(seeks)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);
BENCHMARK(bareMediaPlayerSeek)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(seeks)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    auto fixture = std::make_unique<Fixture>();
    theFixture = fixture.get();
    // The seeks of the two players are interleaved.
    const int status = runWithRatios(argc, argv,
        { { "timeline click to the frames of both players, median", "timelineClickToFramesOfBoth",
            {}, 150, Comparison::Kind::figure } });
    fixture.reset();
    std::printf("seeks without their frame: %d\n", misses);
    return status;
}
