// A child process for the session clock test: live recognition of the sound server's default
// source, started in a fresh process as the application's first start is.
//   firststartchild STARTS
// Starts STARTS times in a row. Each start prints "listening ORIGIN" once it listens (ORIGIN:
// the session's origin on the steady clock, in seconds), then "final START END TEXT" (session
// seconds) for the first final with text, and stops. Exits 0, or 1 when a start fails or no final
// comes within a minute.
#include "transcriber.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Final
{
    double start = 0;
    double end = 0;
    QString text;
};

double seconds(Transcriber::Clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

[[noreturn]] void finish(bool ok)
{
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}

QCoro::Task<> run(Transcriber &transcriber, int starts)
{
    std::optional<Final> heard;
    transcriber.onFinal = [&](double start, double end, const QString &text) {
        if (!heard)
            heard = Final { start, end, text };
    };
    for (int i = 0; i < starts; ++i) {
        heard.reset();
        const auto origin = Transcriber::Clock::now();
        try {
            co_await transcriber.start(QStringLiteral("en-GB"), {}, origin);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "start failed: %s\n", e.what());
            finish(false);
        }
        std::printf("listening %.6f\n", seconds(origin));
        std::fflush(stdout);
        QElapsedTimer waited;
        waited.start();
        while (!heard && waited.elapsed() < 60000)
            co_await QCoro::sleepFor(20ms);
        co_await transcriber.stop();
        if (!heard)
            finish(false);
        std::printf("final %.6f %.6f %s\n", heard->start, heard->end, qPrintable(heard->text));
        std::fflush(stdout);
    }
    finish(true);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::atoi(argv[1]) : 1;
    Transcriber transcriber;
    transcriber.setStopWait(0ms);
    QTimer::singleShot(0, &app, [&] { run(transcriber, starts); });
    return app.exec();
}
