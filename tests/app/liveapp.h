#pragma once

#include "vivaworld.h"

#include "capturedevices.h"
#include "examineradapter.h"
#include "floatingpanelcontrol.h"
#include "livevivaview.h"
#include "mainwindow.h"
#include "ownwindows.h"
#include "previewfeed.h"
#include "qtspeechengine.h"
#include "speechsamples.h"
#include "testservices.h"

#include <QStandardPaths>

// The program's objects around a whole viva, wired as the application wires them (KestovaApp):
// the real devices behind the controller, the panel's preview on the camera's frames, our
// windows blacked out of the recording, the presentation's end bringing the main window back,
// and the main window showing "Mock viva" at 1100x720 on the world's store and settings.
struct LiveApp
{
    explicit LiveApp(VivaWorld &world)
        : controller(devices.controllerDevices(), makeExaminerFactory())
    {
        devices.screen.setOwnWindowsProvider(&visibleOwnWindows);
        controller.setRubricLibrary(&world.rubrics);
        controller.setPanelFactory(FloatingPanelControl::factory([this](FloatingPanelControl &c) {
            PreviewFeed::attach(devices.camera, c.preview());
            c.setBringAppToFront([this] {
                window->raise();
                window->activateWindow();
            });
        }));
        controller.configure(&world.store, &world.settings, &world.kb);
        window = std::make_unique<MainWindow>(
            &world.store, &world.settings, &world.kb, &controller, &devices);
        window->resize(1100, 720);
        window->show();
        if (auto *live = view())
            live->setRubricLibrary(&world.rubrics);
    }

    // As the program does before its application object goes: speech output is stopped and
    // released while the event loop can still wind it down.
    ~LiveApp() { QtSpeechEngine::releaseSharedEngines(std::chrono::seconds(10)); }

    // The live viva page, while "Mock viva" is shown.
    LiveVivaView *view() const { return qobject_cast<LiveVivaView *>(window->detailPage()); }

    CaptureDevices devices;
    VivaController controller;
    std::unique_ptr<MainWindow> window;
};

// What the student says in a whole viva through the screens, spoken by flite into `dir`.
struct StudentSpeech
{
    explicit StudentSpeech(const QString &dir)
        : presentationWav(SpeechSamples::synthesisePadded(dir, "presentation", presentation).path)
        , answerWav(SpeechSamples::synthesisePadded(dir, "answer", answer).path)
    { }

    const QString presentation = QStringLiteral("the quick brown fox jumps over the lazy dog");
    const QString answer = QStringLiteral("we measured the latency with twelve users");
    const QString presentationWav;
    const QString answerWav;
};

// What a whole viva through the screens lacks here (Xvfb, PulseAudio, flite, sox, paplay);
// empty when nothing.
inline QString missingForAWholeViva()
{
    if (!testServiceUp("x11") || !testServiceUp("pulse"))
        return QStringLiteral("needs Xvfb and PulseAudio: run under scripts/with-test-services");
    for (const char *tool : { "flite", "sox", "paplay" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("missing ") + QLatin1String(tool);
    }
    return {};
}
