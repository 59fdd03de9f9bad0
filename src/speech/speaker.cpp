/*
 * Puts one speech engine behind speak() and stop() and turns its reports into a single speaking or
 * silent state. Each speak() takes a new id, and cancellations and failures that carry an older id
 * are dropped. A finished utterance leads to silence only after a delay and a second look at the
 * engine, whereas stop() reports silence directly.
 */
#include "speaker.h"

#include "qtspeechengine.h"

#include <QTimer>

#include <algorithm>

namespace {

int score(const SpeechEngine::Voice &voice)
{
    int points = 0;
    if (voice.quality == SpeechEngine::Quality::Premium)
        points = 30;
    else if (voice.quality == SpeechEngine::Quality::Enhanced)
        points = 20;
    // The bonus is smaller than the step between qualities, so it only decides between equals: an
    // enhanced "en-US" voice (20) beats a plain "en-GB" one (5).
    if (voice.language == QLatin1String("en-GB"))
        points += 5;
    return points;
}

} // namespace

Speaker::Speaker(QObject *parent)
    : Speaker(std::make_unique<QtSpeechEngine>(), parent)
{ }

Speaker::Speaker(std::unique_ptr<SpeechEngine> engine, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
{
    connect(
        m_engine.get(), &SpeechEngine::finished, this, &Speaker::onFinished, Qt::QueuedConnection);
    connect(m_engine.get(), &SpeechEngine::cancelled, this, &Speaker::onCancelled,
        Qt::QueuedConnection);
    connect(
        m_engine.get(), &SpeechEngine::failed, this,
        [this](quint64 id, const QString &reason) {
            // An utterance that a newer one replaced failing no longer matters.
            if (id == m_utterance && onFailure)
                onFailure(reason);
        },
        Qt::QueuedConnection);
}

Speaker::~Speaker()
{
    // The engine is destroyed after this body has run; disconnecting first keeps its last signals
    // from reaching a Speaker that is half gone.
    m_engine->disconnect(this);
}

std::optional<SpeechEngine::Voice> Speaker::preferredVoice(const SpeechEngine &engine)
{
    QList<SpeechEngine::Voice> english;
    for (const SpeechEngine::Voice &voice : engine.voices()) {
        if (voice.language.startsWith(QLatin1String("en")))
            english.append(voice);
    }
    std::stable_sort(english.begin(), english.end(),
        [](const auto &a, const auto &b) { return score(a) > score(b); });
    if (!english.isEmpty())
        return english.front();
    return engine.voiceForLanguage(QStringLiteral("en-GB"));
}

void Speaker::speak(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    m_engine->stopSpeaking();
    // Ids start at 1, because QtSpeechEngine uses 0 for no utterance.
    const quint64 id = ++m_utterance;
    SpeechEngine::Utterance utterance;
    utterance.text = trimmed;
    utterance.voice = preferredVoice(*m_engine);
    utterance.rate = rate;
    utterance.postUtteranceDelay = postUtteranceDelay;
    // Report speaking first, so the microphone is muted before any sound plays.
    setSpeaking(true);
    if (onSpeakingChanged)
        onSpeakingChanged(true);
    m_engine->speak(id, utterance);
}

void Speaker::stop()
{
    m_engine->stopSpeaking();
    reportSilence();
}

void Speaker::onFinished(quint64 id)
{
    // The id is not needed, as the later check asks the engine itself. If utterance 8 starts 100
    // ms after 7 finished, the check at 400 ms finds the engine speaking and reports nothing.
    Q_UNUSED(id);
    QTimer::singleShot(m_finishRecheck, this, [this] {
        if (!m_engine->isSpeaking())
            reportSilence();
    });
}

void Speaker::onCancelled(quint64 id)
{
    // The utterance that speak() cut off reports after the new one has started: reporting
    // silence then would unmute the microphone while the examiner is still speaking.
    if (id != m_utterance)
        return;
    reportSilence();
}

void Speaker::setSpeaking(bool speaking)
{
    if (m_speaking == speaking)
        return;
    // Stored before the signal goes out, so that a slot calling isSpeaking() reads the new value.
    m_speaking = speaking;
    Q_EMIT isSpeakingChanged(m_speaking);
}

void Speaker::reportSilence()
{
    // The signal is sent only on a change, but the callback below runs on each report, even when
    // silence was already reported.
    setSpeaking(false);
    if (onSpeakingChanged)
        onSpeakingChanged(false);
}
