#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// The speech output that Speaker drives: speaks one utterance at a time and reports, by the
// utterance's id, when it has finished playing or was cut off. Reports may come from any thread.
class SpeechEngine : public QObject
{
    Q_OBJECT

public:
    enum class Quality { Default, Enhanced, Premium };

    struct Voice
    {
        QString name;
        QString language; // language code such as "en-GB"
        Quality quality = Quality::Default;
        bool operator==(const Voice &) const = default;
    };

    struct Utterance
    {
        QString text;
        std::optional<Voice> voice; // none: the engine's default voice
        double rate = 0.5; // 0 slowest, 0.5 normal, 1 fastest
        std::chrono::milliseconds postUtteranceDelay { 0 };
        bool operator==(const Utterance &) const = default;
    };

    using QObject::QObject;

    // The installed voices, in the engine's own order.
    virtual QList<Voice> voices() const = 0;
    // The engine's own voice for a language code, if it has one.
    virtual std::optional<Voice> voiceForLanguage(const QString &language) const = 0;
    // Starts speaking. Reports finished(id) once the utterance and its post-utterance delay have
    // played, or cancelled(id) when it is cut off or cannot be played at all.
    virtual void speak(quint64 id, const Utterance &utterance) = 0;
    // Stops at once, not at a word boundary; an utterance that was playing reports cancelled.
    virtual void stopSpeaking() = 0;
    // Whether an utterance is playing now (its post-utterance delay included).
    virtual bool isSpeaking() const = 0;

Q_SIGNALS:
    void finished(quint64 id);
    void cancelled(quint64 id);
    // The utterance cannot be played (a broken sound output); cancelled(id) follows.
    void failed(quint64 id, const QString &reason);
};
