#pragma once

#include "speechengine.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVoice>

class QTextToSpeech;
class SpeechCommandGate;

// SpeechEngine on Qt's QTextToSpeech. The engine is chosen by name: the given one, else the
// environment variable KESTOVA_TTS_ENGINE, else speech-dispatcher ("speechd") when it comes up
// without an error and plays a silent probe utterance through to its end, else "flite". An
// engine that cannot play (in error, no audio device) reports every utterance cancelled at once,
// so callers never wait for speech that will not come.
// A long text is said in pieces of a sentence or a few (see pieces()), one after another, and
// reported as one utterance: speaking from the first piece's start to the last piece's end.
// Engines of the same name share one QTextToSpeech, which lives as long as the application
// object: only one of them should speak at a time.
class QtSpeechEngine : public SpeechEngine
{
    Q_OBJECT

public:
    explicit QtSpeechEngine(const QString &engineName = {}, QObject *parent = nullptr);
    ~QtSpeechEngine() override;

    // Stops every shared QTextToSpeech, waits up to `limit` for it to take the stop in and its
    // audio to end, and destroys it: the application does so before its application object
    // goes, so that no audio stream is left for Qt Multimedia's exit-time teardown. One that
    // has not settled by then is not destroyed (that would crash) but left to the end of the
    // process. Engines made before lose their speech.
    static void releaseSharedEngines(std::chrono::milliseconds limit);

    // The QTextToSpeech engine in use ("speechd", "flite", ...), empty when none could be made.
    QString engineName() const;
    // The engine's latest error, empty when none.
    QString errorString() const { return m_error; }

    // Whether the named engine speaks a short utterance, at volume 0, through to its end within
    // limit. speech-dispatcher without an output module claims to speak and never finishes.
    // Waits in a local event loop.
    static bool playsThrough(
        const QString &engineName, std::chrono::milliseconds limit = probeLimit);
    static constexpr std::chrono::milliseconds probeLimit { 2000 };

    // Qt 6.4's flite engine fails long utterances through PulseAudio ("Audio streaming error.")
    // half a second or more after they start, too late to say them again unheard. A piece of
    // this length takes about eight seconds at the speaker's rate.
    static constexpr int maxPieceLength = 120;
    // The pieces a text is said in: whole sentences, as many as fit in `limit` characters,
    // and a longer sentence split at a comma, semicolon, colon or dash, else between words, else
    // anywhere. A full stop after an abbreviation ("e.g.", "Dr.", an initial) or before a word in
    // lower case does not end a sentence. White space is collapsed; blank text has no pieces.
    static QStringList pieces(const QString &text, qsizetype limit = maxPieceLength);

    QList<Voice> voices() const override;
    std::optional<Voice> voiceForLanguage(const QString &language) const override;
    void speak(quint64 id, const Utterance &utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return m_current != 0; }

private:
    struct Installed
    {
        Voice voice;
        QLocale locale;
        QVoice qvoice;
    };

    static constexpr int maxRetries = 2;
    static constexpr double retryRateStep = 0.02;
    // A piece that fails this soon after it began to play is said again: little of it was heard.
    static constexpr std::chrono::milliseconds retryWindow { 500 };
    // The longest wait for the engine to take in a failure before saying the piece again.
    static constexpr std::chrono::milliseconds retryLimit { 5000 };
    // The longest wait for the reason of an error state, which the engine's synthesis thread
    // sends after the state: without one by then, the utterance has failed.
    static constexpr std::chrono::milliseconds reasonLimit { 2000 };

    void listVoices();
    void say();
    void sayWhenIdle();
    void retry();
    void onStateChanged(int state);
    void onError(int reason, const QString &text);
    void fail(const QString &reason);
    void finishCurrent();
    bool saysLastPiece() const { return m_piece + 1 >= m_pieces.size(); }

    QPointer<QTextToSpeech> m_tts; // shared by all engines of its name
    QPointer<SpeechCommandGate> m_gate; // m_tts's
    QList<Installed> m_installed;
    QString m_error;
    bool m_broken = false;
    quint64 m_current = 0; // the utterance playing, 0 when none
    bool m_started = false; // the engine has reported the current piece speaking
    QStringList m_pieces; // of the utterance playing
    qsizetype m_piece = 0; // the one being said
    double m_rate = 0; // on QTextToSpeech's scale
    int m_attempt = 0; // of the current piece
    bool m_retrying = false; // said again once the gate is idle
    QElapsedTimer m_sinceStarted; // since the current piece began to play
    QTimer m_retryGuard;
    QTimer m_reasonGuard; // an error state whose reason has not come yet
    bool m_waitingForIdle = false; // the engine still takes in an earlier say or stop
    QTimer m_postDelay;
};
