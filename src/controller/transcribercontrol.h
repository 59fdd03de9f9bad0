#pragma once

#include "controllertiming.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

// What the controller needs of live speech recognition.
class TranscriberControl
{
public:
    virtual ~TranscriberControl() = default;

    // Whether speech recognition may be used.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Starts recognition; segment times are seconds from `sessionStart`; recognition leans
    // towards the wording of `materials` (the student's materials, may be empty). Throws (what()
    // is the user-facing reason) when recognition cannot start.
    virtual QCoro::Task<> start(QString localeID, QStringList contextualStrings,
        MonotonicTime sessionStart, QString materials)
        = 0;
    // Finalises pending recognition, then waits for the last final results to arrive.
    virtual QCoro::Task<> flush() = 0;
    virtual QCoro::Task<> stop() = 0;

    // The microphone level, 0 (silence) to 1.
    virtual float level() const = 0;
    // The unfinished text of the phrase being spoken.
    virtual QString volatileText() const = 0;
    virtual void setVolatileText(const QString &text) = 0;
    // The moment of the last recognised speech (unfinished or final).
    virtual MonotonicTime lastSpeechAt() const = 0;
    // While muted the microphone is not fed to recognition.
    virtual void setMuted(bool muted) = 0;
    // Receives every non-empty final result: start and end seconds, text; on the main thread.
    virtual void setOnFinal(
        std::function<void(double start, double end, const QString &text)> callback)
        = 0;
    // Receives the failure text ("Transcription error: ...") when recognition stops working after
    // a successful start; on the main thread.
    virtual void setOnFailure(std::function<void(const QString &message)> callback) = 0;
};
