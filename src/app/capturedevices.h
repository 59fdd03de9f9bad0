#pragma once

#include "camerarecorder.h"
#include "screenrecorder.h"
#include "speaker.h"
#include "transcriber.h"
#include "vivacontroller.h"

#include <QCoroTask>
#include <QStringList>

class SessionStore;

// The application's one camera, screen recorder, transcriber and speaker, alive as long as the
// application; the screens use them directly and the controller through its seams. The screen
// recording blacks out the application's own visible windows.
class CaptureDevices
{
public:
    CaptureDevices();

    CameraRecorder camera;
    ScreenRecorder screen;
    Transcriber transcriber;
    Speaker speaker;

    // Views of the four objects for the controller; the objects must outlive it.
    VivaController::Devices controllerDevices();

    // Repairs, on a thread of its own, the movies of the stored sessions that a crash left
    // unfinished, so that they report their real length; returns the paths it repaired. Called
    // once at start-up; movies that a recorder holds, here or in another process, are left alone.
    static QCoro::Task<QStringList> repairUnfinishedMovies(const SessionStore &store);
};
