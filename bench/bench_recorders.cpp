// Records camera (1280x720 at 30 fps from videotestsrc, with sound) and screen (the X display at
// 15 fps) at once with our recorders, then the same two pipelines with gst-launch-1.0, and prints
// the CPU time of each: on both sides from start-up until the movies are finished, with the same
// recorded length. Also prints the main-thread time of a screenshot pass.
//
//   scripts/with-test-services build/bench/bench_recorders [seconds] [both|camera|screen]
//
// A child process keeps the screen busy (a clock and a background that changes every 4 s) during
// both runs, so both encoders and the screenshot loop have work.
//
// KESTOVA_BENCH_ROUNDS (3 unless set) rounds run ours and the floor in turn, alternating which
// goes first, so that both see the same load on the machine; the comparison is on the medians.
// The preview is asked for at the floating panel's size, as while presenting; its cost and the
// screenshot loop's are printed apart.
//
// With KESTOVA_BENCH_SPEECH set, a whole viva: the live recogniser also listens to synthesised
// speech at its own pace (PocketSphinx, or the neural model in KESTOVA_BENCH_NEURAL, a prepared
// model folder), and the floor adds the stock recogniser on the same audio:
// pocketsphinx_continuous, or the makers' Python package (KESTOVA_SPEECH_REFERENCE) on the same
// utterances. The delay from the end of each utterance's speech to its final text is printed
// too: it is measured while both recordings run.
#include "camerarecorder.h"
#include "ratioreporter.h"
#include "screenrecorder.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the same recording job twice in sequence and compares the CPU time: first inside this
// process with CameraRecorder and ScreenRecorder, then in gst-launch-1.0 child processes. main()
// starts its own executable again as the busy window, sets the sources and lets a timer start the
// coroutine run() inside the event loop. run() awaits runOurs(), hands its figure to runPlain()
// for the ratio and ends the loop with the exit code. These two flags are set from the second
// argument before that and tell both sides which recordings to make.
bool withCamera = true;
bool withScreen = true;

// The viva's speech: sentences one after another with pauses between them.
struct Speech
{
    QList<SpeechSamples::Clip> clips;
    SpeechSamples::Clip whole;
};
std::optional<Speech> speech;
QString neuralModel;

// Shared by both sides: main() hands it to our recorder through an environment variable, and
// runPlain() pastes it into the command line. A change here therefore keeps the comparison even.
const char *cameraSource = "videotestsrc is-live=true pattern=ball"
                           " ! video/x-raw,width=1280,height=720,framerate=30/1";
const char *micSource = "audiotestsrc is-live=true";

// The argument picks whose time is read: RUSAGE_SELF for the recorders in this process,
// RUSAGE_CHILDREN for the gst-launch runs.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's threads by name, for KESTOVA_BENCH_THREADS: where the time
// goes.
std::map<QByteArray, double> cpuByThread()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::map<QByteArray, double> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            byName[comm.readAll().trimmed()]
                += (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return byName;
}

// CPU seconds of this process's threads whose name starts with prefix (GStreamer names a
// streaming thread after its element and pad, cut to 15 characters).
double threadCpuSeconds(const QByteArray &prefix)
{
    double total = 0;
    for (const auto &[name, cpu] : cpuByThread()) {
        if (name.startsWith(prefix))
            total += cpu;
    }
    return total;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What one run of ours measured besides its CPU time.
struct OurRun
{
    double cpu = -1; // negative: a recorder failed
    double previewCpu = 0;
    int previews = 0;
    double screenshotCpu = 0;
    std::vector<double> latencies; // end of speech to final text, seconds
};

// The floating panel's preview, in pixels.
const QSize panelPreview(280, 120);

class BusyWindow : public QRasterWindow
{
public:
    BusyWindow()
    {
        setFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1920, 1080);
        m_clock.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { update(); });
        // Four repaints a second, each with a new clock reading, so the picture keeps changing
        // between the larger changes of background.
        timer->start(250);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        static const QColor colours[] = { QColor(30, 60, 120), QColor(200, 200, 190),
            QColor(40, 120, 60), QColor(120, 30, 40) };
        QPainter p(this);
        const qint64 ms = m_clock.elapsed();
        // Whole 4 s steps select the colour, going round after 16 s: at 9000 ms the index is 2,
        // the green, and at 17000 ms it is 0 again.
        p.fillRect(QRect(QPoint(), size()), colours[(ms / 4000) % 4]);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(96);
        p.setFont(font);
        p.drawText(QRect(QPoint(), size()), Qt::AlignCenter, QString::number(ms / 1000.0, 'f', 2));
    }

private:
    QElapsedTimer m_clock;
};

// Our CPU seconds (negative when a recorder failed) and the rest of what was measured.
QCoro::Task<OurRun> runOurs(const QString &folder, std::chrono::seconds length)
{
    OurRun result;
    CameraRecorder camera;
    camera.setPreviewSize(panelPreview);
    ScreenRecorder screen;
    int previews = 0;
    QObject::connect(&camera, &CameraRecorder::previewFrameChanged, &camera,
        [&previews](const QImage &) { ++previews; });
    int screenshots = 0;
    screen.onNewScreen = [&screenshots](const QByteArray &) { ++screenshots; };
    // Stands for the floating panel.
    screen.setOwnWindowsProvider([] { return QList<QRect> { QRect(1500, 40, 380, 260) }; });

    // Start-up counts on both sides: from before the camera session starts until both movies
    // are finished, recording the same length as the baseline.
    Transcriber transcriber;
    int finals = 0;
    Transcriber::Clock::time_point sessionStart;
    bool stopping = false;
    transcriber.onFinal = [&](double, double end, const QString &) {
        ++finals;
        // A final that the stop brings is no end of speech.
        if (!stopping)
            result.latencies.push_back(
                std::chrono::duration<double>(Transcriber::Clock::now() - sessionStart).count()
                - end);
    };
    if (!neuralModel.isEmpty())
        transcriber.setNeuralModel(neuralModel, QStringLiteral("Whisper"));
    transcriber.setStopWait(0ms);
    const double before = cpuSeconds(RUSAGE_SELF);
    const double previewBefore = threadCpuSeconds("preview-queue");
    const int previewsBefore = previews;
    if (speech) {
        transcriber.setSourceDescription(
            QStringLiteral("filesrc location=\"%1\" ! wavparse ! identity sync=true")
                .arg(speech->whole.path));
        sessionStart = Transcriber::Clock::now();
        co_await transcriber.start(QStringLiteral("en-GB"), {}, sessionStart, {});
    }
    co_await screen.refresh();
    if (withCamera)
        camera.start();
    const auto moment = withCamera ? co_await camera.startRecording(folder + "/camera.mov")
                                   : std::optional(CameraRecorder::Clock::now());
    if (!moment) {
        std::fprintf(
            stderr, "camera recording did not start: %s\n", qPrintable(camera.lastError()));
        co_return result;
    }
    try {
        if (withScreen)
            co_await screen.start(folder + "/screen.mov");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "screen recording did not start: %s\n", e.what());
        co_return result;
    }
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(length);
    co_await wait;
    // Before the stop, while every thread still runs.
    if (qEnvironmentVariableIsSet("KESTOVA_BENCH_THREADS")) {
        for (const auto &[name, cpu] : cpuByThread())
            std::printf("  thread %-16s %6.2f CPU s\n", name.constData(), cpu);
    }
    stopping = true;
    co_await camera.stopRecording();
    co_await screen.stop();
    if (speech)
        co_await transcriber.stop();
    const double used = cpuSeconds(RUSAGE_SELF) - before;
    result.cpu = used;
    result.previewCpu = threadCpuSeconds("preview-queue") - previewBefore;
    result.previews = previews - previewsBefore;
    if (speech)
        std::printf("speech: %s, %d finals\n",
            transcriber.usesNeuralModel() ? "neural model" : "PocketSphinx", finals);

    const ScreenRecorder::SamplerStats stats = screen.samplerStats();
    const double perPass = stats.passes
        ? std::chrono::duration<double, std::milli>(stats.mainThreadTime).count() / stats.passes
        : 0.0;
    const double longest
        = std::chrono::duration<double, std::milli>(stats.longestMainThreadPass).count();
    result.screenshotCpu
        = std::chrono::duration<double>(stats.mainThreadTime + stats.passWork + stats.copyWork)
              .count();
    std::printf("ours:        %.2f CPU s  (start-up included; %d previews, %d screenshots)\n", used,
        result.previews, screenshots);
    std::printf("preview (%dx%d): %.3f CPU s on its thread\n", panelPreview.width(),
        panelPreview.height(), result.previewCpu);
    std::printf("screenshot passes: %d, main thread %.3f ms per pass (longest %.3f ms); pass work "
                "%.1f ms, %d frame copies %.1f ms\n",
        stats.passes, perPass, longest,
        std::chrono::duration<double, std::milli>(stats.passWork).count(), stats.copies,
        std::chrono::duration<double, std::milli>(stats.copyWork).count());
    std::fflush(stdout);
    co_return result;
}

// The floor's CPU seconds, or a negative number when it could not run.
QCoro::Task<double> runPlain(const QString &folder, std::chrono::seconds length)
{
    const QStringList cameraArgs = QProcess::splitCommand(
        QStringLiteral("-e %1 ! videoconvert ! video/x-raw,format=I420"
                       " ! x264enc tune=zerolatency speed-preset=veryfast bitrate=2500"
                       " key-int-max=60 ! video/x-h264,profile=high ! h264parse ! queue"
                       " ! qtmux name=mux fragment-duration=1000"
                       " ! filesink location=%2/plain-camera.mov"
                       " %3 ! audioconvert ! audioresample ! avenc_aac bitrate=128000"
                       " ! aacparse ! queue ! mux.")
            .arg(QString::fromLatin1(cameraSource), folder, QString::fromLatin1(micSource)));
    const QStringList screenArgs = QProcess::splitCommand(
        QStringLiteral("-e ximagesrc use-damage=false show-pointer=true"
                       " ! video/x-raw,framerate=15/1"
                       " ! queue max-size-buffers=5 max-size-bytes=0 max-size-time=0"
                       " ! videoconvert ! video/x-raw,format=I420"
                       " ! x264enc tune=zerolatency speed-preset=veryfast key-int-max=30"
                       " ! video/x-h264,profile=high ! h264parse"
                       " ! qtmux fragment-duration=1000 ! filesink location=%1/plain-screen.mov")
            .arg(folder));
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess cameraRun, screenRun;
    cameraRun.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    screenRun.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cameraRun.setStandardOutputFile(QProcess::nullDevice());
    screenRun.setStandardOutputFile(QProcess::nullDevice());
    if (withCamera)
        cameraRun.start(QStringLiteral("gst-launch-1.0"), cameraArgs);
    if (withScreen)
        screenRun.start(QStringLiteral("gst-launch-1.0"), screenArgs);
    if ((withCamera && !cameraRun.waitForStarted())
        || (withScreen && !screenRun.waitForStarted())) {
        std::fprintf(stderr, "gst-launch-1.0 did not start\n");
        co_return -1.0;
    }
    // The same recorded length as ours: counted from the moment both movies hold data.
    QElapsedTimer started;
    started.start();
    auto hasData = [&folder](const char *name) {
        return QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).size() > 0;
    };
    while ((withCamera && !hasData("plain-camera.mov"))
        || (withScreen && !hasData("plain-screen.mov"))) {
        if (started.elapsed() > 10000) {
            std::fprintf(stderr, "gst-launch-1.0 recorded nothing\n");
            break;
        }
        QTimer poll;
        poll.setSingleShot(true);
        poll.start(20ms);
        co_await poll;
    }
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(length);
    co_await wait;
    for (QProcess *p : { &cameraRun, &screenRun }) {
        if (p->processId() > 0)
            ::kill(pid_t(p->processId()), SIGINT);
    }
    // Only a reaped child counts in RUSAGE_CHILDREN: one that does not finish in time is killed
    // and waited for.
    for (QProcess *p : { &cameraRun, &screenRun }) {
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(10000)) {
            std::fprintf(stderr, "gst-launch-1.0 did not finish; killed\n");
            p->kill();
            p->waitForFinished(-1);
        }
    }
    if (speech) {
        // The same audio as the live recogniser heard in `length` seconds.
        QProcess recogniser;
        recogniser.setStandardOutputFile(QProcess::nullDevice());
        recogniser.setStandardErrorFile(QProcess::nullDevice());
        if (neuralModel.isEmpty()) {
            recogniser.start(QStringLiteral("pocketsphinx_continuous"),
                { QStringLiteral("-infile"), speech->whole.path, QStringLiteral("-hmm"),
                    QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us"),
                    QStringLiteral("-lm"),
                    QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"),
                    QStringLiteral("-dict"),
                    QStringLiteral("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict") });
        } else {
            QStringList args { QStringLiteral(KESTOVA_BENCH_DIR "/speech_reference.py"),
                neuralModel, QStringLiteral("300") };
            for (const SpeechSamples::Clip &clip : std::as_const(speech->clips))
                args << clip.path;
            recogniser.start(qEnvironmentVariable("KESTOVA_SPEECH_REFERENCE"), args);
        }
        if (!recogniser.waitForFinished(600000) || recogniser.exitCode() != 0)
            std::fprintf(stderr, "the stock recogniser failed\n");
    }
    const double used = cpuSeconds(RUSAGE_CHILDREN) - before;
    std::printf("floor:       %.2f CPU s  (gst-launch%s, start-up included)\n", used,
        speech ? " and the stock recogniser" : "");
    std::fflush(stdout);
    co_return used;
}

QCoro::Task<> run(std::chrono::seconds length, int rounds)
{
    std::vector<double> ours, floor, previews, screenshots, latencies;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d of %d\n", round + 1, rounds);
        std::fflush(stdout);
        QTemporaryDir folder;
        OurRun mine;
        double plain = -1;
        // Each side goes first in turn.
        if (round % 2 == 0) {
            mine = co_await runOurs(folder.path(), length);
            if (mine.cpu >= 0)
                plain = co_await runPlain(folder.path(), length);
        } else {
            plain = co_await runPlain(folder.path(), length);
            if (plain >= 0)
                mine = co_await runOurs(folder.path(), length);
        }
        if (mine.cpu < 0 || plain < 0) {
            QCoreApplication::exit(1);
            co_return;
        }
        ours.push_back(mine.cpu);
        floor.push_back(plain);
        previews.push_back(mine.previewCpu);
        screenshots.push_back(mine.screenshotCpu);
        latencies.insert(latencies.end(), mine.latencies.begin(), mine.latencies.end());
    }
    const double seconds = double(length.count());
    std::printf("\nmedians of %d rounds\n", rounds);
    printRatio(speech ? "whole viva CPU, ours / floor" : "recording CPU, ours / gst-launch-1.0",
        { median(ours), "CPU s" }, { median(floor), "CPU s" }, speech ? 1.0 : 1.15);
    // What they cost of a core over the recording; a preview at the panel's size, at the rate
    // the eye needs, should stay within 2% of a core, and the screenshot loop within 1%.
    printFigure("preview, share of a core", { 100 * median(previews) / seconds, "%" }, 2.0);
    printFigure("screenshots, share of a core", { 100 * median(screenshots) / seconds, "%" }, 1.0);
    if (speech && !latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        std::printf("end of speech to final while recording (%zu phrases): median %.2f s\n",
            latencies.size(), median(latencies));
        printFigure("end of speech to final while recording, longest", { latencies.back(), "s" },
            neuralModel.isEmpty() ? 0.8 : 1.0);
    }
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--busy-window")) {
        BusyWindow window;
        window.show();
        return app.exec();
    }
    const std::chrono::seconds length(args.size() > 1 ? args[1].toInt() : 20);
    const QString what = args.value(2, QStringLiteral("both"));
    withCamera = what != QLatin1String("screen");
    withScreen = what != QLatin1String("camera");
    QTemporaryDir speechFolder;
    if (qEnvironmentVariableIsSet("KESTOVA_BENCH_SPEECH")) {
        static const char *sentences[] = { "the back end was written in python",
            "we evaluated the prototype with twelve students over two weeks",
            "each participant completed the usability questionnaire",
            "the results showed a clear improvement in task time",
            "the main limitation is the small sample size" };
        Speech s;
        QList<double> gaps;
        // Enough sentences for the recording's length, with pauses of a speaker thinking.
        double total = 0;
        for (int i = 0; total < double(length.count()) + 5; ++i) {
            s.clips << SpeechSamples::synthesise(speechFolder.path(), QStringLiteral("s%1").arg(i),
                QString::fromLatin1(sentences[i % 5]));
            gaps << 1.2;
            total += s.clips.back().duration + 1.2;
        }
        s.whole = SpeechSamples::compose(
            speechFolder.path(), QStringLiteral("whole"), s.clips, gaps, 1.0);
        speech = s;
        neuralModel = qEnvironmentVariable("KESTOVA_BENCH_NEURAL");
    }
    qputenv(CameraRecorder::cameraSourceVariable, cameraSource);
    qputenv(CameraRecorder::micSourceVariable, micSource);

    QProcess busy;
    busy.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--busy-window") });
    busy.waitForStarted();
    const char *subject = withCamera && withScreen ? "camera (1280x720, 30 fps, sound) and screen"
        : withCamera                               ? "camera (1280x720, 30 fps, sound)"
                                                   : "screen";
    std::printf("recording %lld s of %s\n", static_cast<long long>(length.count()), subject);
    std::fflush(stdout);
    const int rounds = qEnvironmentVariableIsSet("KESTOVA_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("KESTOVA_BENCH_ROUNDS"))
        : 3;
    QTimer::singleShot(1500, [length, rounds] { run(length, rounds); });
    const int rc = app.exec();
    busy.kill();
    busy.waitForFinished();
    return rc;
}
