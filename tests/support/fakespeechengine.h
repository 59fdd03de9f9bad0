#pragma once

#include "speechengine.h"

#include <QList>
#include <QMap>

// A SpeechEngine that plays nothing: it records what it is asked to speak, and the test decides
// when the utterance finishes or fails. Like a platform synthesizer, cutting off a playing
// utterance reports it cancelled.
class FakeSpeechEngine : public SpeechEngine
{
    Q_OBJECT

public:
    using SpeechEngine::SpeechEngine;

    QList<Voice> installed; // what voices() returns
    QMap<QString, Voice> languageVoices; // what voiceForLanguage() returns

    QList<Utterance> spoken; // every utterance passed to speak(), in order
    int cutOffs = 0; // utterances that stopSpeaking() cut off
    quint64 current = 0; // the utterance playing, 0 when none

    // The playing utterance has finished.
    void finish();
    // The playing utterance could not be played (an engine error).
    void fail();

    QList<Voice> voices() const override { return installed; }
    std::optional<Voice> voiceForLanguage(const QString &language) const override;
    void speak(quint64 id, const Utterance &utterance) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return current != 0; }
};
