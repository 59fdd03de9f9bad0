#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class QTextToSpeech;

// Hands one QTextToSpeech its says and stops one at a time. Qt 6.4's flite engine turns the event
// loop of its synthesis thread while it destroys its audio output (on a stop, or when the sound
// server refuses audio), and a say or stop that arrives meanwhile works on the output being
// destroyed and crashes. So a command goes to the engine only once the one before has been
// acknowledged: a say once the engine speaks or fails, a stop once it is ready again. A stop is
// also held back through the first moments of an utterance, while the engine may still be
// synthesising into its output and could fail and destroy it under the stop.
// A child of its QTextToSpeech; engines sharing one QTextToSpeech share its gate.
class SpeechCommandGate : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds stopNotBefore { 300 };

    // The gate of `tts`, made on first use.
    static SpeechCommandGate *of(QTextToSpeech *tts);

    // Nothing said or stopped is still unacknowledged: say() may be called.
    bool isIdle() const { return m_phase == Phase::Idle; }
    // Idle, and the engine itself has answered every command it was given: none is still queued
    // for its synthesis thread. The gate also goes idle when an answer is long overdue, so that
    // speech goes on; destroying the engine is safe only once it has settled.
    bool isSettled() const { return isIdle() && !m_unanswered; }
    void say(const QString &text);
    // Stops what is playing or about to play, as soon as that is safe; the gate is idle again
    // once the engine has acknowledged it.
    void stop();

Q_SIGNALS:
    void idle();

private:
    enum class Phase {
        Idle,
        Saying, // said, not yet speaking
        Speaking,
        Stopping, // stop given, not yet ready
        Failing, // failed; ready follows if it destroys its audio output
    };

    static constexpr std::chrono::milliseconds ackLimit { 3000 };
    static constexpr std::chrono::milliseconds failureSettle { 300 };

    explicit SpeechCommandGate(QTextToSpeech *tts);
    void onStateChanged(int state);
    void onStarted();
    void stopWhenSafe();
    void sendStop();
    void onGuard();
    void becomeIdle();

    QTextToSpeech *m_tts;
    Phase m_phase = Phase::Idle;
    bool m_stopWanted = false;
    bool m_unanswered = false; // a say or stop given that the engine has not reacted to yet
    QElapsedTimer m_speaking;
    QTimer m_stopTimer; // the held-back stop
    QTimer m_guard; // an acknowledgement that does not come
};
