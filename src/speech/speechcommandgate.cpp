#include "speechcommandgate.h"

#include <QTextToSpeech>

SpeechCommandGate *SpeechCommandGate::of(QTextToSpeech *tts)
{
    if (!tts)
        return nullptr;
    if (auto *gate = tts->findChild<SpeechCommandGate *>(QString(), Qt::FindDirectChildrenOnly))
        return gate;
    return new SpeechCommandGate(tts);
}

SpeechCommandGate::SpeechCommandGate(QTextToSpeech *tts)
    : QObject(tts)
    , m_tts(tts)
{
    m_stopTimer.setSingleShot(true);
    connect(&m_stopTimer, &QTimer::timeout, this, &SpeechCommandGate::sendStop);
    m_guard.setSingleShot(true);
    connect(&m_guard, &QTimer::timeout, this, &SpeechCommandGate::onGuard);
    connect(tts, &QTextToSpeech::stateChanged, this,
        [this](QTextToSpeech::State state) { onStateChanged(state); });
}

void SpeechCommandGate::say(const QString &text)
{
    Q_ASSERT(isIdle());
    m_phase = Phase::Saying;
    m_stopWanted = false;
    m_unanswered = true;
    m_guard.start(ackLimit);
    m_tts->say(text);
}

void SpeechCommandGate::stop()
{
    switch (m_phase) {
    case Phase::Idle:
        // Spoken past the gate (a probe): nothing else is under way, so it is safe.
        if (m_tts->state() == QTextToSpeech::Speaking) {
            m_phase = Phase::Speaking;
            sendStop();
        }
        break;
    case Phase::Saying:
        m_stopWanted = true;
        break;
    case Phase::Speaking:
        m_stopWanted = true;
        stopWhenSafe();
        break;
    case Phase::Stopping:
    case Phase::Failing:
        break;
    }
}

void SpeechCommandGate::onStateChanged(int state)
{
    switch (state) {
    case QTextToSpeech::Speaking:
        if (m_phase == Phase::Saying || m_phase == Phase::Idle) {
            m_unanswered = false;
            onStarted();
        }
        break;
    case QTextToSpeech::Ready:
        // The answer to a stop, or the end of what was said (after which a stop finds nothing).
        m_unanswered = false;
        if (m_phase != Phase::Idle)
            becomeIdle();
        break;
    case QTextToSpeech::Error: {
        m_unanswered = false;
        // After a failure while speaking the engine destroys its output and reports ready, which
        // on a busy machine can take far longer than a moment: nothing may reach it until then.
        // A failure before that destroys nothing and reports nothing more.
        const bool destroysOutput = m_phase == Phase::Speaking || m_phase == Phase::Stopping;
        m_phase = Phase::Failing;
        m_stopTimer.stop();
        m_guard.start(destroysOutput ? ackLimit : failureSettle);
        break;
    }
    default:
        break;
    }
}

void SpeechCommandGate::onStarted()
{
    m_phase = Phase::Speaking;
    m_guard.stop();
    m_speaking.start();
    if (m_stopWanted)
        stopWhenSafe();
}

void SpeechCommandGate::stopWhenSafe()
{
    if (m_stopTimer.isActive())
        return;
    const qint64 left = stopNotBefore.count() - m_speaking.elapsed();
    if (left > 0)
        m_stopTimer.start(int(left));
    else
        sendStop();
}

void SpeechCommandGate::sendStop()
{
    if (m_phase != Phase::Speaking)
        return;
    m_phase = Phase::Stopping;
    m_unanswered = true;
    m_guard.start(ackLimit);
    m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
}

void SpeechCommandGate::onGuard()
{
    // The engine never said it began: treat it as speaking, so that a wanted stop still goes.
    if (m_phase == Phase::Saying)
        onStarted();
    else if (m_phase != Phase::Idle && m_phase != Phase::Speaking)
        becomeIdle();
}

void SpeechCommandGate::becomeIdle()
{
    m_phase = Phase::Idle;
    m_stopWanted = false;
    m_stopTimer.stop();
    m_guard.stop();
    Q_EMIT idle();
}
