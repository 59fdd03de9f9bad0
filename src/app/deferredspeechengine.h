#pragma once

#include "speechengine.h"

#include <functional>
#include <memory>

// A speech engine made only when it is first needed, or when load() says so: making the real
// one connects to the sound server (and may try a silent utterance), which the application's
// start does not wait for. Whatever needs the engine makes it; stopping and asking whether it
// speaks do not.
class DeferredSpeechEngine : public SpeechEngine
{
public:
    using Factory = std::function<std::unique_ptr<SpeechEngine>()>;

    explicit DeferredSpeechEngine(Factory factory, QObject *parent = nullptr);
    ~DeferredSpeechEngine() override;

    // Makes the real engine, once.
    void load();
    bool isLoaded() const { return m_engine != nullptr; }

    QList<Voice> voices() const override;
    std::optional<Voice> voiceForLanguage(const QString &language) const override;
    void speak(quint64 id, const Utterance &utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override;

private:
    SpeechEngine &engine() const;

    Factory m_factory;
    mutable std::unique_ptr<SpeechEngine> m_engine;
};
