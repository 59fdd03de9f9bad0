#pragma once

#include "speechengine.h"

#include <QLocale>
#include <QTimer>
#include <QVoice>

#include <memory>

class QTextToSpeech;

// SpeechEngine on Qt's QTextToSpeech. The engine is chosen by name: the given one, else the
// environment variable KESTOVA_TTS_ENGINE, else speech-dispatcher ("speechd") when it comes up
// without an error, else "flite". An engine that cannot play (in error, no audio device) reports
// every utterance cancelled at once, so callers never wait for speech that will not come.
class QtSpeechEngine : public SpeechEngine
{
    Q_OBJECT

public:
    explicit QtSpeechEngine(const QString &engineName = {}, QObject *parent = nullptr);
    ~QtSpeechEngine() override;

    // The QTextToSpeech engine in use ("speechd", "flite", ...), empty when none could be made.
    QString engineName() const;
    // The engine's latest error, empty when none.
    QString errorString() const { return m_error; }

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

    void listVoices();
    void onStateChanged(int state);
    void fail(const QString &reason);
    void finishCurrent();

    std::unique_ptr<QTextToSpeech> m_tts;
    QList<Installed> m_installed;
    QString m_error;
    bool m_broken = false;
    quint64 m_current = 0; // the utterance playing, 0 when none
    bool m_started = false; // the engine has reported it speaking
    QTimer m_postDelay;
};
