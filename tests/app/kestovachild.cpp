// The real program, start-up to shutdown, with one addition once its window is shown: the
// settings window opens and the examiner's speaker says the text of KESTOVA_CHILD_SAY,
// reporting the voice it speaks with ("voice: piper" or "voice: system"), then "speaking" and
// "silent" on standard output. The test closes the main window.

#include "capturedevices.h"
#include "kestovaapp.h"
#include "mainwindow.h"
#include "pipervoice.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    return runKestova(argc, argv, [](KestovaApp &app) {
        app.mainWindow()->showSettings();
        Speaker &speaker = app.devices()->speaker;
        std::puts(qobject_cast<PiperVoice *>(speaker.engine()) ? "voice: piper" : "voice: system");
        QObject::connect(&speaker, &Speaker::isSpeakingChanged, [](bool speaking) {
            std::puts(speaking ? "speaking" : "silent");
            std::fflush(stdout);
        });
        QTimer::singleShot(200, &speaker,
            [&speaker] { speaker.speak(qEnvironmentVariable("KESTOVA_CHILD_SAY")); });
    });
}
