// The real program with a scripted student once its window is shown: it starts a viva as soon
// as the camera and a screen are there, ends the presentation a moment after it began, and
// reports on standard output, one line each:
//   "stage <name>"    every stage it reaches;
//   "heard <text>"    what it has of the open answer (final speech and the unfinished phrase);
//   "asked <title>"   a question the program asks, answered with KESTOVA_CHILD_QUIT ("quit" or
//                     "cancel"); after "cancel", "goes on <stage>" once the question is over.
// The test ends it: by its window's close, a signal, or its session manager.

#include "capturedevices.h"
#include "dialogs.h"
#include "kestovaapp.h"
#include "vivacontroller.h"

#include <QTimer>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    return runKestova(argc, argv, [](KestovaApp &app) {
        VivaController *controller = app.controller();
        CaptureDevices *devices = app.devices();

        const QString answer = qEnvironmentVariable("KESTOVA_CHILD_QUIT");
        Dialogs::setResponder([answer, controller](const Dialogs::Request &request) {
            say(QStringLiteral("asked ") + request.title);
            if (answer != QLatin1String("quit")) {
                QTimer::singleShot(0, controller, [controller] {
                    say(QStringLiteral("goes on ") + toString(controller->stage().kind));
                });
            }
            return Dialogs::Answer { answer == QLatin1String("quit"), {} };
        });

        QObject::connect(controller, &VivaController::stageChanged, controller, [controller] {
            say(QStringLiteral("stage ") + toString(controller->stage().kind));
            if (controller->stage().is(VivaStage::Kind::presenting))
                QTimer::singleShot(
                    1500, controller, [controller] { controller->endPresentation(); });
        });
        auto heard = std::make_shared<QString>();
        const auto report = [controller, devices, heard] {
            const std::optional<QATurn> &turn = controller->currentTurn();
            if (!controller->stage().is(VivaStage::Kind::answering) || !turn)
                return;
            QString text = controller->answerText(turn->index);
            const QString pending = devices->transcriber.volatileText();
            if (!pending.isEmpty())
                text += QLatin1Char(' ') + pending;
            if (text.trimmed().isEmpty() || text == *heard)
                return;
            *heard = text;
            say(QStringLiteral("heard ") + text.simplified());
        };
        QObject::connect(controller, &VivaController::sessionChanged, controller, report);
        QObject::connect(
            &devices->transcriber, &Transcriber::volatileTextChanged, controller, report);

        auto *waiting = new QTimer(controller);
        QObject::connect(waiting, &QTimer::timeout, controller, [controller, devices, waiting] {
            if (!devices->camera.isRunning() || devices->screen.displays().isEmpty())
                return;
            waiting->stop();
            controller->start(QStringLiteral("Child viva"));
        });
        waiting->start(100);
    });
}
