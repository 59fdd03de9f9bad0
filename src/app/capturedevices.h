#pragma once

#include "camerarecorder.h"
#include "screenrecorder.h"
#include "speaker.h"
#include "transcriber.h"
#include "vivacontroller.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QStringList>

class DeferredSpeechEngine;
class SessionStore;

// The application's one camera, screen recorder, transcriber and speaker, alive as long as the
// application; the screens use them directly and the controller through its seams. The screen
// recording blacks out the application's own visible windows.
//
// Making them costs nothing: the cameras and displays are found by discover() and speech output
// meets the sound server in prepareSpeech(), which the application calls once its window has
// been painted. GStreamer, for which a fresh account's first start builds a plugin registry,
// starts on a thread of its own.
class CaptureDevices : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool devicesKnown READ devicesKnown NOTIFY devicesKnownChanged)

public:
    CaptureDevices();
    ~CaptureDevices() override;

    CameraRecorder camera;
    ScreenRecorder screen;
    Transcriber transcriber;
    Speaker speaker;

    // Views of the four objects for the controller; the objects must outlive it.
    VivaController::Devices controllerDevices();

    // Looks for the cameras and the displays; a call while another looks waits for that one.
    QCoro::Task<> discover();
    // Connects speech output to the sound server now rather than at its first words. It may
    // wait in a local event loop (a silent trial utterance).
    void prepareSpeech();
    // Whether a discover() has found the cameras and displays.
    bool devicesKnown() const { return m_devicesKnown; }
    // Whether a discover() is under way.
    bool isDiscovering() const { return m_looking.isRunning(); }

    // Repairs, on a thread of its own, the movies of the stored sessions that a crash left
    // unfinished, so that they report their real length; returns the paths it repaired. Called
    // once at start-up; movies that a recorder holds, here or in another process, are left alone.
    static QCoro::Task<QStringList> repairUnfinishedMovies(const SessionStore &store);

Q_SIGNALS:
    void devicesKnownChanged(bool known);

private:
    DeferredSpeechEngine *m_speech; // the speaker's own
    QFuture<void> m_looking;
    bool m_devicesKnown = false;
};
