#pragma once

#include "piperconfig.h"
#include "speechengine.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class PcmPlayback;

// SpeechEngine on a Piper voice prepared by preparePiperVoice: a neural voice run on the CPU by
// sherpa-onnx on a thread of its own, played through the sound server. A text is synthesised
// piece by piece (PiperSynthesizer::pieces), each piece played while the next is made, so that
// the first sound comes after the first piece alone.
// The voice loads in the background from the moment the engine is made; an utterance given
// meanwhile waits for it. When the voice cannot be loaded (a file missing or damaged), the
// engine says so in status() and speaks with the fallback engine from then on.
class PiperVoice : public SpeechEngine
{
    Q_OBJECT

public:
    enum class State { loading, ready, failed };

    using FallbackFactory = std::function<std::unique_ptr<SpeechEngine>()>;

    // fallback makes the engine to speak with when the voice fails; by default QtSpeechEngine's
    // own choice (speech-dispatcher or flite). It is made only then.
    explicit PiperVoice(
        const QString &readyFolder, FallbackFactory fallback = {}, QObject *parent = nullptr);
    ~PiperVoice() override;

    State state() const { return m_state; }
    // One sentence for the student about the voice in use, and why, if it is not the chosen one.
    QString status() const { return m_status; }
    // The engine speaking in place of the voice, once it has failed; null before.
    SpeechEngine *fallback() const { return m_fallback.get(); }

    QList<Voice> voices() const override;
    std::optional<Voice> voiceForLanguage(const QString &language) const override;
    void speak(quint64 id, const Utterance &utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override;

    // The synthesis speed for an utterance's rate (0 slowest, 0.5 normal, 1 fastest): half to
    // twice the voice's own pace.
    static float speedFor(double rate);

Q_SIGNALS:
    void stateChanged(PiperVoice::State state);

private:
    struct Worker;

    void onLoaded(bool ok, const QString &message);
    void onAudio(quint64 id, const std::vector<float> &samples);
    void onSynthesised(quint64 id);
    void onDrained();
    void onPlaybackFailed(const QString &message);
    void useFallback(const QString &reason);
    void endCurrent();
    Voice ownVoice() const;

    QString m_folder;
    FallbackFactory m_makeFallback;
    std::unique_ptr<SpeechEngine> m_fallback;
    PiperConfig m_config;
    State m_state = State::loading;
    QString m_status;
    std::shared_ptr<Worker> m_worker;
    std::unique_ptr<PcmPlayback> m_playback;
    quint64 m_current = 0; // the utterance playing, 0 when none
    Utterance m_utterance; // its text and delay
    QTimer m_postDelay;
};
