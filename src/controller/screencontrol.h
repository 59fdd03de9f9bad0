#pragma once

#include "controllertiming.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the controller needs of the screen recorder.
class ScreenControl
{
public:
    virtual ~ScreenControl() = default;

    // Records the chosen display into `file`. Throws (what() is the user-facing reason) when
    // recording cannot be set up; returns the moment recording really began, or none when the
    // capture was set up but never started.
    virtual QCoro::Task<std::optional<MonotonicTime>> start(QString file) = 0;
    // Returns once the movie is finished or the recorder gave up waiting.
    virtual QCoro::Task<> stop() = 0;
    // Receives the JPEG bytes of each settled new screen, on the main thread.
    virtual void setOnNewScreen(std::function<void(const QByteArray &jpeg)> callback) = 0;
    // Told true while a start waits for the student's choice in the desktop's sharing dialog,
    // then false; on the main thread. An empty callback stops the telling.
    virtual void setOnAwaitingChoice(std::function<void(bool awaiting)> callback) = 0;
};
