// The real program, start-up to shutdown, with one addition once its window is shown: the
// settings window opens and the examiner's speaker says the text of KESTOVA_CHILD_SAY,
// reporting "speaking", the voice it speaks with ("voice: piper" or "voice: system") and
// "silent" on standard output. The test closes the main window.

#include "capturedevices.h"
#include "kestovaapp.h"
#include "mainwindow.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    return runKestova(argc, argv, [](KestovaApp &app) {
        app.mainWindow()->showSettings();
        Speaker &speaker = app.devices()->speaker;
        QObject::connect(&speaker, &Speaker::isSpeakingChanged, [](bool speaking) {
            std::puts(speaking ? "speaking" : "silent");
            std::fflush(stdout);
        });
        QTimer::singleShot(200, &speaker, [&speaker] {
            speaker.speak(qEnvironmentVariable("KESTOVA_CHILD_SAY"));
            // The neural voice is the only one of that name.
            const auto voice = Speaker::preferredVoice(*speaker.engine());
            std::puts(voice && voice->name == u"Cori" ? "voice: piper" : "voice: system");
            std::fflush(stdout);
        });
    });
}
