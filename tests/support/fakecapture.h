#pragma once

#include "cameracontrol.h"
#include "gate.h"
#include "screencontrol.h"
#include "speakercontrol.h"
#include "transcribercontrol.h"

#include <QStringList>

#include <memory>
#include <optional>

// Stand-ins for the capture and speech objects. Every operation the controller calls is written
// to one shared log ("camera.startRecording camera.mov", "transcriber.stop", ...), so a test can
// check the order across objects.
struct CallLog
{
    QStringList calls;
    void add(const QString &call) { calls.append(call); }
    // The calls that begin with `prefix`, in order.
    QStringList matching(const QString &prefix) const;
    void clear() { calls.clear(); }
};

class FakeCamera : public CameraControl
{
public:
    FakeCamera(std::shared_ptr<CallLog> log, ControllerTiming timing)
        : m_log(std::move(log))
        , m_timing(std::move(timing))
    { }

    Access access { true, true };
    bool running = false;
    bool recording = false;
    // When false, startRecording reports that no recording began.
    bool recordingStarts = true;
    Gate startGate;
    // Held closed, stopping a recording waits (the movie is being finished).
    Gate stopGate;
    // Held closed, the access check does not answer until the test opens it.
    Gate accessGate;
    QString lastFile;

    QCoro::Task<Access> requestAccess() override;
    bool isRunning() const override { return running; }
    void start() override;
    QCoro::Task<std::optional<MonotonicTime>> startRecording(QString file) override;
    bool isRecording() const override { return recording; }
    QCoro::Task<> stopRecording() override;

private:
    std::shared_ptr<CallLog> m_log;
    ControllerTiming m_timing;
};

class FakeScreen : public ScreenControl
{
public:
    FakeScreen(std::shared_ptr<CallLog> log, ControllerTiming timing)
        : m_log(std::move(log))
        , m_timing(std::move(timing))
    { }

    // When set, start throws with this reason.
    std::optional<QString> startFailure;
    bool recordingStarts = true;
    bool recording = false;
    QString lastFile;
    // Held closed, start waits in the sharing dialog (saying so) until the test opens it.
    Gate choiceGate;

    QCoro::Task<std::optional<MonotonicTime>> start(QString file) override;
    QCoro::Task<> stop() override;
    void setOnNewScreen(std::function<void(const QByteArray &)> callback) override
    {
        m_onNewScreen = std::move(callback);
    }
    void setOnAwaitingChoice(std::function<void(bool)> callback) override
    {
        m_onAwaitingChoice = std::move(callback);
    }
    // Delivers a settled screen as the real recorder would.
    void emitScreen(const QByteArray &jpeg)
    {
        if (m_onNewScreen)
            m_onNewScreen(jpeg);
    }

private:
    void tellAwaiting(bool awaiting)
    {
        if (m_onAwaitingChoice)
            m_onAwaitingChoice(awaiting);
    }

    std::shared_ptr<CallLog> m_log;
    ControllerTiming m_timing;
    std::function<void(const QByteArray &)> m_onNewScreen;
    std::function<void(bool)> m_onAwaitingChoice;
};

class FakeTranscriber : public TranscriberControl
{
public:
    FakeTranscriber(std::shared_ptr<CallLog> log, ControllerTiming timing)
        : m_log(std::move(log))
        , m_timing(std::move(timing))
    {
        speechAt = m_timing.now();
    }

    bool access = true;
    std::optional<QString> startFailure;
    bool running = false;
    bool muted = false;
    QString pendingText;
    float micLevel = 0;
    MonotonicTime speechAt;
    QString lastLocale;
    QStringList lastVocabulary;
    QString lastMaterials;
    std::optional<MonotonicTime> lastSessionStart;
    // Held closed, a flush waits until the test opens it.
    Gate flushGate;
    // Final results the next flush delivers before it returns (start, end, text).
    struct Final
    {
        double start;
        double end;
        QString text;
    };
    QList<Final> onFlush;

    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<> start(QString localeID, QStringList contextualStrings, MonotonicTime sessionStart,
        QString materials) override;
    QCoro::Task<> flush() override;
    QCoro::Task<> stop() override;
    float level() const override { return micLevel; }
    QString volatileText() const override { return pendingText; }
    void setVolatileText(const QString &text) override { pendingText = text; }
    MonotonicTime lastSpeechAt() const override { return speechAt; }
    void setMuted(bool value) override { muted = value; }
    void setOnFinal(std::function<void(double, double, const QString &)> callback) override
    {
        m_onFinal = std::move(callback);
    }
    void setOnFailure(std::function<void(const QString &)> callback) override
    {
        m_onFailure = std::move(callback);
    }
    // Delivers one final result now.
    void emitFinal(double start, double end, const QString &text);
    // Reports that recognition stopped working, as the real transcriber does.
    void emitFailure(const QString &message)
    {
        if (m_onFailure)
            m_onFailure(message);
    }

private:
    std::shared_ptr<CallLog> m_log;
    ControllerTiming m_timing;
    std::function<void(double, double, const QString &)> m_onFinal;
    std::function<void(const QString &)> m_onFailure;
};

class FakeSpeaker : public SpeakerControl
{
public:
    explicit FakeSpeaker(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    { }

    QStringList spoken;
    bool speaking = false;

    void speak(const QString &text) override;
    void stop() override;
    bool isSpeaking() const override { return speaking; }
    void setOnSpeakingChanged(std::function<void(bool)> callback) override
    {
        m_onSpeakingChanged = std::move(callback);
    }
    void setOnFailure(std::function<void(const QString &)> callback) override
    {
        m_onFailure = std::move(callback);
    }
    // Reports the end of an utterance as the real speaker does.
    void finish();
    // The utterance cannot be played: the failure, then silence, as the real speaker reports.
    void fail(const QString &reason);

private:
    std::shared_ptr<CallLog> m_log;
    std::function<void(bool)> m_onSpeakingChanged;
    std::function<void(const QString &)> m_onFailure;
};
