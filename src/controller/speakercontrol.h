#pragma once

#include <QString>

#include <functional>

// What the controller needs of speech output.
class SpeakerControl
{
public:
    virtual ~SpeakerControl() = default;

    virtual void speak(const QString &text) = 0;
    // Stops at once; reports silence before it returns.
    virtual void stop() = 0;
    virtual bool isSpeaking() const = 0;
    // Called with true when speaking starts and with false when it stops.
    virtual void setOnSpeakingChanged(std::function<void(bool speaking)> callback) = 0;
    // Called when what was last given to speak() cannot be played, with the reason.
    virtual void setOnFailure(std::function<void(const QString &reason)> callback)
    {
        Q_UNUSED(callback)
    }
};
