#pragma once

#include "speechengine.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QVoice>

class QTextToSpeech;

// SpeechEngine on Qt's QTextToSpeech. The engine is chosen by name: the given one, else the
// environment variable KESTOVA_TTS_ENGINE, else speech-dispatcher ("speechd") when it comes up
// without an error and plays a silent probe utterance through to its end, else "flite". An
// engine that cannot play (in error, no audio device) reports every utterance cancelled at once,
// so callers never wait for speech that will not come.
// Engines of the same name share one QTextToSpeech, which lives as long as the application
// object: only one of them should speak at a time.
class QtSpeechEngine : public SpeechEngine
{
    Q_OBJECT

public:
    explicit QtSpeechEngine(const QString &engineName = {}, QObject *parent = nullptr);
    ~QtSpeechEngine() override;

    // Stops every shared QTextToSpeech, waits up to `limit` for its audio to end, and destroys
    // it: the application does so before its application object goes, so that no audio stream
    // is left for Qt Multimedia's exit-time teardown. Engines made before lose their speech.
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
    static constexpr std::chrono::milliseconds retryWindow { 500 };
    static constexpr std::chrono::milliseconds idleWait { 500 };

    void listVoices();
    void say();
    void sayWhenIdle();
    void onStateChanged(int state);
    void onError(int reason, const QString &text);
    void fail(const QString &reason);
    void finishCurrent();

    QPointer<QTextToSpeech> m_tts; // shared by all engines of its name
    QList<Installed> m_installed;
    QString m_error;
    bool m_broken = false;
    quint64 m_current = 0; // the utterance playing, 0 when none
    bool m_started = false; // the engine has reported it speaking
    QString m_text;
    double m_rate = 0; // on QTextToSpeech's scale
    int m_attempt = 0;
    bool m_retrying = false; // said again once the engine is ready
    QElapsedTimer m_sinceSay;
    QTimer m_retryGuard;
    bool m_waitingForIdle = false; // a stopped utterance is still winding down
    QTimer m_idleGuard;
    QTimer m_postDelay;
};
