#pragma once

#include "speechengine.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Reads the examiner's words aloud in the best English voice installed and reports when speech
// output starts and stops. Every operation, report and callback runs on the main thread; the
// engine's reports are queued behind the work that is running.
class Speaker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY isSpeakingChanged)

public:
    static constexpr double rate = 0.48;
    static constexpr std::chrono::milliseconds postUtteranceDelay { 200 };

    // Speaks through QTextToSpeech (QtSpeechEngine's choice of engine).
    explicit Speaker(QObject *parent = nullptr);
    // Speaks through the given engine.
    explicit Speaker(std::unique_ptr<SpeechEngine> engine, QObject *parent = nullptr);
    ~Speaker() override;

    // Cuts off whatever is playing and speaks text; text that is blank after trimming is ignored
    // (what is playing goes on).
    void speak(const QString &text);
    // Stops speech output at once and reports silence, before it returns.
    void stop();
    bool isSpeaking() const { return m_speaking; }

    // The voice to speak with: the English voices of the engine ranked by quality (premium 30,
    // enhanced 20, else 0; "en-GB" 5 more), equal scores in the engine's order; without an
    // English voice, the engine's "en-GB" voice, if any.
    static std::optional<SpeechEngine::Voice> preferredVoice(const SpeechEngine &engine);

    SpeechEngine *engine() const { return m_engine.get(); }

    // Called with true when speaking starts and with false on every report of silence.
    std::function<void(bool speaking)> onSpeakingChanged;
    // Called when the newest utterance cannot be played, with the engine's reason.
    std::function<void(const QString &reason)> onFailure;

    // How long after an utterance has finished the speaker looks again before it reports
    // silence (a new utterance started meanwhile keeps it speaking).
    std::chrono::milliseconds finishRecheck() const { return m_finishRecheck; }
    void setFinishRecheck(std::chrono::milliseconds delay) { m_finishRecheck = delay; }

Q_SIGNALS:
    void isSpeakingChanged(bool speaking);

private:
    void onFinished(quint64 id);
    void onCancelled(quint64 id);
    void setSpeaking(bool speaking);
    void reportSilence();

    std::unique_ptr<SpeechEngine> m_engine;
    bool m_speaking = false;
    quint64 m_utterance = 0; // id of the newest utterance
    std::chrono::milliseconds m_finishRecheck { 400 };
};
