// A child process for the speech output tests: cuts flite speech off early, again and again,
// through Speaker as the viva does, and exits 0 when the process survived it and speech still
// plays to its end afterwards. A crash shows as the exit status.
//   "stop MS..."     speak, wait MS, stop, speak again at once; each MS a few times
//   "stopgap MS..."  the same, with 20 ms between the stop and the next utterance
//   "over MS..."     speak, wait MS, speak a new utterance over it
//   "quit MS"        speak, wait MS, then release the engines as the application does on quit
#include "qtspeechengine.h"
#include "speaker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

constexpr int repeats = 3;

const QString fox = QStringLiteral("the quick brown fox jumps over the lazy dog");
const QString question = QStringLiteral("What would you do differently next time?");

// Turns the event loop until done() holds or limitMs has passed, looking every few
// milliseconds and sleeping in between: the engine's synthesis thread needs the processor.
template <typename Done> bool waitUntil(Done done, qint64 limitMs)
{
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() >= limitMs)
            loop.quit();
    });
    look.start(5);
    if (!done() && limitMs > 0)
        loop.exec();
    return done();
}

void pause(qint64 ms)
{
    waitUntil([] { return false; }, ms);
}

// Whether an utterance spoken without interruption afterwards plays to its end: the engine
// reports it finished, not cancelled. A few tries: the sound server may refuse an utterance.
bool playsThrough(Speaker &speaker, SpeechEngine &engine)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool finished = false;
        const QMetaObject::Connection connection
            = QObject::connect(&engine, &SpeechEngine::finished, [&] { finished = true; });
        QElapsedTimer played;
        played.start();
        speaker.speak(question);
        const bool silent = waitUntil([&] { return !speaker.isSpeaking(); }, 60000);
        QObject::disconnect(connection);
        std::printf("utterance afterwards: %lld ms, %s\n", static_cast<long long>(played.elapsed()),
            finished ? "finished" : "cut short");
        if (!silent)
            return false;
        if (finished)
            return true;
    }
    return false;
}

[[noreturn]] void finish(bool ok)
{
    QtSpeechEngine::releaseSharedEngines(10s);
    std::fflush(nullptr);
    // As the test programs do: Qt 6.4's PulseAudio engine can abort in exit-time destructors.
    std::_Exit(ok ? 0 : 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args[1];
    QList<int> delays;
    for (const QString &arg : args.mid(2))
        delays.append(arg.toInt());

    auto engine = std::make_unique<QtSpeechEngine>(QStringLiteral("flite"));
    SpeechEngine &speechEngine = *engine;
    Speaker speaker(std::move(engine));
    if (mode == QLatin1String("quit")) {
        speaker.speak(fox);
        pause(delays.value(0));
        finish(true);
    }
    for (int round = 0; round < repeats; ++round) {
        for (const int delay : delays) {
            speaker.speak(round % 2 ? question : fox);
            pause(delay);
            if (mode == QLatin1String("over")) {
                speaker.speak(fox);
                continue;
            }
            speaker.stop();
            if (mode == QLatin1String("stopgap"))
                pause(20);
        }
    }
    speaker.stop();
    finish(playsThrough(speaker, speechEngine));
}
