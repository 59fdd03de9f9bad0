#pragma once

#include "controllertiming.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// What the controller needs of the camera and microphone recorder.
class CameraControl
{
public:
    struct Access
    {
        bool camera = false;
        bool mic = false;
    };

    virtual ~CameraControl() = default;

    // Asks for camera access, then for microphone access.
    virtual QCoro::Task<Access> requestAccess() = 0;
    // Whether the capture session (which also feeds the previews) runs.
    virtual bool isRunning() const = 0;
    // Starts the capture session; returns at once.
    virtual void start() = 0;
    // Records camera and microphone into `file`. The moment recording really began, or none when
    // no recording started (the session was not running, or a recording was already under way).
    virtual QCoro::Task<std::optional<MonotonicTime>> startRecording(QString file) = 0;
    // Whether the movie output is recording.
    virtual bool isRecording() const = 0;
    // Returns once the movie file is complete; at once when nothing records.
    virtual QCoro::Task<> stopRecording() = 0;
};
