/*
 * Each utterance ends with a single signal, and current is already 0 when a directly connected
 * slot receives it.
 */
#include "fakespeechengine.h"

#include <utility>

void FakeSpeechEngine::finish()
{
    if (current)
        Q_EMIT finished(std::exchange(current, 0));
}

void FakeSpeechEngine::fail()
{
    if (current)
        Q_EMIT cancelled(std::exchange(current, 0));
}

std::optional<SpeechEngine::Voice> FakeSpeechEngine::voiceForLanguage(const QString &language) const
{
    if (const auto it = languageVoices.find(language); it != languageVoices.end())
        return *it;
    return std::nullopt;
}

void FakeSpeechEngine::speak(quint64 id, const Utterance &utterance)
{
    // Must run before current changes, so that the cancelled signal carries the old utterance's
    // id, not the new one.
    stopSpeaking();
    spoken.append(utterance);
    current = id;
}

void FakeSpeechEngine::stopSpeaking()
{
    if (!current)
        return;
    ++cutOffs;
    Q_EMIT cancelled(std::exchange(current, 0));
}
