// A child process for the recorder tests: "camera PATH" records the camera (through the source
// variables) into PATH and prints "recording" once it does, then runs until killed;
// "relaunch MARKER ..." relaunches itself once through ScreenRecorder::relaunch(), and the second
// instance appends its arguments to MARKER.
#include "camerarecorder.h"
#include "screenrecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<> record(CameraRecorder &camera, QString path)
{
    camera.start();
    const auto moment = co_await camera.startRecording(path);
    std::printf("%s\n", moment ? "recording" : "failed");
    std::fflush(stdout);
    if (!moment)
        QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("camera")) {
        CameraRecorder camera;
        record(camera, args[2]);
        return app.exec();
    }
    if (args.size() >= 3 && args[1] == QLatin1String("relaunch")) {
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
        return app.exec();
    }
    return 2;
}
