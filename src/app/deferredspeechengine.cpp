/*
 * The calls that need a real engine go through engine(), which builds it with the factory on first
 * use and relays its signals as this object's own; stopSpeaking() and isSpeaking() test the
 * pointer instead, so neither builds anything.
 */
#include "deferredspeechengine.h"

DeferredSpeechEngine::DeferredSpeechEngine(Factory factory, QObject *parent)
    : SpeechEngine(parent)
    , m_factory(std::move(factory))
{ }

DeferredSpeechEngine::~DeferredSpeechEngine() = default;

void DeferredSpeechEngine::load()
{
    engine();
}

SpeechEngine &DeferredSpeechEngine::engine() const
{
    if (!m_engine) {
        m_engine = m_factory();
        // voices() and voiceForLanguage() are const yet may be the first to need the engine, so
        // the pointer is mutable and the signals' receiver needs this cast.
        auto *self = const_cast<DeferredSpeechEngine *>(this);
        // Reports may come from any thread: passed on as they come, the speaker queues them.
        connect(m_engine.get(), &SpeechEngine::finished, self, &SpeechEngine::finished,
            Qt::DirectConnection);
        connect(m_engine.get(), &SpeechEngine::cancelled, self, &SpeechEngine::cancelled,
            Qt::DirectConnection);
    }
    return *m_engine;
}

QList<SpeechEngine::Voice> DeferredSpeechEngine::voices() const
{
    return engine().voices();
}

std::optional<SpeechEngine::Voice> DeferredSpeechEngine::voiceForLanguage(
    const QString &language) const
{
    return engine().voiceForLanguage(language);
}

void DeferredSpeechEngine::speak(quint64 id, const Utterance &utterance)
{
    engine().speak(id, utterance);
}

void DeferredSpeechEngine::stopSpeaking()
{
    if (m_engine)
        m_engine->stopSpeaking();
}

bool DeferredSpeechEngine::isSpeaking() const
{
    return m_engine && m_engine->isSpeaking();
}
