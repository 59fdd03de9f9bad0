// A child process for the recorder tests: "camera PATH [SECONDS]" and "screen PATH [SECONDS]"
// record the camera (through the source variables) or the X display into PATH and print
// "recording" once they do, then run until killed, or kill themselves with SIGKILL SECONDS after
// the recording started; "relaunch MARKER ..." relaunches itself once through
// ScreenRecorder::relaunch(), and the second instance appends its arguments to MARKER.
#include "camerarecorder.h"
#include "screenrecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

void reportStarted(bool started, double killAfter)
{
    std::printf("%s\n", started ? "recording" : "failed");
    std::fflush(stdout);
    if (!started) {
        QCoreApplication::exit(1);
        return;
    }
    if (killAfter > 0)
        QTimer::singleShot(int(killAfter * 1000), [] { std::raise(SIGKILL); });
}

QCoro::Task<> recordCamera(CameraRecorder &camera, QString path, double killAfter)
{
    camera.start();
    const auto moment = co_await camera.startRecording(path);
    reportStarted(moment.has_value(), killAfter);
}

QCoro::Task<> recordScreen(ScreenRecorder &screen, QString path, double killAfter)
{
    co_await screen.refresh();
    bool started = true;
    try {
        co_await screen.start(path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        started = false;
    }
    reportStarted(started, killAfter);
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    std::unique_ptr<QCoreApplication> app;
    if (mode == "screen") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QStringList args = app->arguments();
    const double killAfter = args.value(3).toDouble();
    if (args.size() >= 3 && mode == "camera") {
        CameraRecorder camera;
        recordCamera(camera, args[2], killAfter);
        return app->exec();
    }
    if (args.size() >= 3 && mode == "screen") {
        ScreenRecorder screen;
        recordScreen(screen, args[2], killAfter);
        return app->exec();
    }
    if (args.size() >= 3 && mode == "relaunch") {
        QFile marker(args[2]);
        const bool second = marker.exists();
        if (!marker.open(QIODevice::Append))
            return 2;
        marker.write(
            (second ? "second " : "first ") + args.mid(1).join(QLatin1Char('|')).toUtf8() + "\n");
        marker.close();
        if (second)
            return 0;
        QTimer::singleShot(0, [] { ScreenRecorder::relaunch(); });
        return app->exec();
    }
    return 2;
}
