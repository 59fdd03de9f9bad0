/*
 * Speaks text with a neural voice through a chain of two threads. speak() puts one job in a slot,
 * the worker thread synthesises it piece by piece, and each piece goes back as a queued call to be
 * played in the object's own thread. The utterance's id travels the whole way, so that anything
 * arriving late for a replaced or stopped utterance is dropped by comparing ids; 0 stands for no
 * utterance. If the voice can't be loaded, the calls go to a fallback engine instead.
 */
#include "pipervoice.h"

#include "modelerror.h"
#include "pcmplayback.h"
#include "pipersynthesizer.h"
#include "qtspeechengine.h"
#include "speaker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// On two busy cores (the recorders and the recogniser run through a viva) one thread makes
// speech at about half real time, two threads at nearly real time, as they wait for each other
// (bench_voice): one is faster where it matters.
constexpr int synthesisThreads = 1;

// Pauses between the pieces of one text, as between sentences and after a clause.
constexpr double sentencePause = 0.2;
// Both pauses are in seconds. At 22050 samples a second the sentence pause is 4410 zero samples.
constexpr double clausePause = 0.05;

// A closing quote or bracket counts as a sentence end too, so "(as shown)" gets the long pause,
// while "as shown," gets the short one.
bool endsSentence(const QString &piece)
{
    const QString trimmed = piece.trimmed();
    return !trimmed.isEmpty() && QStringLiteral(".?!\u2026\"')").contains(trimmed.back());
}

} // namespace

// What the two threads share. The lock guards quit and job; wanted is atomic, so that the worker
// can look at it between pieces without the lock.
struct PiperVoice::Worker
{
    struct Job
    {
        quint64 id = 0;
        QStringList pieces;
        float speed = 1.0f;
    };

    std::mutex lock;
    std::condition_variable wake;
    bool quit = false;
    // A slot for one job, not a queue: a newer job overwrites one the worker hasn't taken yet.
    std::optional<Job> job;
    // The utterance wanted now: synthesis of any other one stops after its current piece.
    std::atomic<quint64> wanted { 0 };
    std::thread thread;
};

PiperVoice::PiperVoice(const QString &readyFolder, FallbackFactory fallback, QObject *parent)
    : SpeechEngine(parent)
    , m_folder(readyFolder)
    , m_makeFallback(std::move(fallback))
{
    m_postDelay.setSingleShot(true);
    connect(&m_postDelay, &QTimer::timeout, this, [this] {
        // Cleared before the signal, so that a slot which calls speak() from finished starts
        // afresh and its new id is kept.
        const quint64 id = std::exchange(m_current, 0);
        if (id)
            Q_EMIT finished(id);
    });

    const QString model = PiperSynthesizer::modelFile(readyFolder);
    try {
        if (model.isEmpty())
            throw ModelError("Its files are missing; download the voice again in Settings.");
        // Read here rather than on the worker, as speak() needs the sample rate and ownVoice() the
        // name while the model is still loading.
        m_config = PiperConfig::read(model + QStringLiteral(".json"));
    } catch (const ModelError &e) {
        // Nobody can have connected to stateChanged yet, so the creator learns of this failure
        // from state() and status(). No worker exists then.
        useFallback(QString::fromUtf8(e.what()));
        return;
    }
    m_status = QStringLiteral("Loading the %1 voice…").arg(ownVoice().name);

    m_worker = std::make_shared<Worker>();
    // The plain pointer stays valid because the destructor joins the thread before m_worker goes.
    // The synthesiser is made, used and destroyed on this thread alone.
    m_worker->thread = std::thread([this, worker = m_worker.get(), readyFolder] {
        std::unique_ptr<PiperSynthesizer> synthesizer;
        QString failure;
        try {
            synthesizer = std::make_unique<PiperSynthesizer>(readyFolder, synthesisThreads);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        const bool loaded = bool(synthesizer);
        QMetaObject::invokeMethod(
            this, [this, loaded, failure] { onLoaded(loaded, failure); }, Qt::QueuedConnection);
        if (!loaded)
            return;
        for (;;) {
            Worker::Job job;
            {
                std::unique_lock lock(worker->lock);
                // The condition is tested before sleeping, so a job given during loading is found
                // at once although its notification came before anyone waited.
                worker->wake.wait(lock, [worker] { return worker->quit || worker->job; });
                if (worker->quit)
                    return;
                job = std::move(*worker->job);
                // Moving the job out leaves the optional filled; without the reset the next wait
                // would return at once with an emptied job.
                worker->job.reset();
            }
            for (qsizetype i = 0; i < job.pieces.size() && worker->wanted == job.id; ++i) {
                std::vector<float> samples = synthesizer->synthesise(job.pieces[i], job.speed);
                // Asked again, as the utterance may have been stopped during the synthesis, which
                // can't be interrupted.
                if (worker->wanted != job.id)
                    break;
                if (i + 1 < job.pieces.size()) {
                    const double pause = endsSentence(job.pieces[i]) ? sentencePause : clausePause;
                    samples.resize(
                        samples.size() + std::size_t(pause * synthesizer->sampleRate()), 0.0f);
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, id = job.id, samples = std::move(samples)] { onAudio(id, samples); },
                    Qt::QueuedConnection);
            }
            // Queued calls from one thread arrive in order, so this comes after all the job's
            // audio. It is sent for an abandoned job too, and ignored there by its id.
            QMetaObject::invokeMethod(
                this, [this, id = job.id] { onSynthesised(id); }, Qt::QueuedConnection);
        }
    });
}

PiperVoice::~PiperVoice()
{
    // Silent first: the piece being synthesised may take a moment to end.
    m_playback.reset();
    if (m_worker) {
        {
            const std::lock_guard lock(m_worker->lock);
            // Set under the lock, or the worker could test its condition, miss the change and then
            // sleep through the notification. It is looked at only after loading, so destruction
            // during loading waits for that as well.
            m_worker->quit = true;
        }
        m_worker->wanted = 0;
        m_worker->wake.notify_all();
        // At most the piece being synthesised is waited for.
        if (m_worker->thread.joinable())
            m_worker->thread.join();
    }
}

QList<SpeechEngine::Voice> PiperVoice::voices() const
{
    if (m_fallback)
        return m_fallback->voices();
    return { ownVoice() };
}

std::optional<SpeechEngine::Voice> PiperVoice::voiceForLanguage(const QString &language) const
{
    if (m_fallback)
        return m_fallback->voiceForLanguage(language);
    // Only the part before the first hyphen counts: an "en-US" voice answers a request for
    // "en-GB".
    const Voice voice = ownVoice();
    if (voice.language.section(u'-', 0, 0)
            .compare(language.section(u'-', 0, 0), Qt::CaseInsensitive)
        == 0)
        return voice;
    return std::nullopt;
}

void PiperVoice::speak(quint64 id, const Utterance &utterance)
{
    if (m_fallback) {
        Utterance said = utterance;
        // The caller may have picked this engine's own voice, which the fallback doesn't list.
        if (said.voice && !m_fallback->voices().contains(*said.voice))
            said.voice = Speaker::preferredVoice(*m_fallback);
        m_fallback->speak(id, said);
        return;
    }
    endCurrent();
    const QStringList pieces = PiperSynthesizer::pieces(utterance.text);
    m_current = id;
    // Kept for the delay after the audio, and for useFallback() to say it again if loading fails.
    m_utterance = utterance;
    if (pieces.isEmpty()) {
        // Nothing to say: it has been said.
        m_postDelay.start(0);
        return;
    }
    m_playback = std::make_unique<PcmPlayback>(m_config.sampleRate);
    connect(m_playback.get(), &PcmPlayback::drained, this, &PiperVoice::onDrained);
    connect(m_playback.get(), &PcmPlayback::failed, this, &PiperVoice::onPlaybackFailed);
    // Before the job is handed over: a worker that took it first would find another id wanted and
    // skip every piece.
    m_worker->wanted = id;
    {
        const std::lock_guard lock(m_worker->lock);
        m_worker->job = Worker::Job { id, pieces, speedFor(utterance.rate) };
    }
    m_worker->wake.notify_one();
}

void PiperVoice::stopSpeaking()
{
    if (m_fallback)
        m_fallback->stopSpeaking();
    else
        endCurrent();
}

bool PiperVoice::isSpeaking() const
{
    // Also true while an utterance waits for loading and during the delay after its audio.
    return m_fallback ? m_fallback->isSpeaking() : m_current != 0;
}

float PiperVoice::speedFor(double rate)
{
    // Each half step of rate doubles the speed: 0 gives 0.5, 0.5 gives 1, 0.75 about 1.41 and 1
    // gives 2. Rates outside 0 to 1 are clamped.
    return float(std::pow(2.0, (std::clamp(rate, 0.0, 1.0) - 0.5) * 2.0));
}

void PiperVoice::onLoaded(bool ok, const QString &message)
{
    if (!ok) {
        useFallback(message);
        return;
    }
    // An utterance given meanwhile needs nothing here, as its job is already in the worker's slot.
    m_state = State::ready;
    m_status = QStringLiteral("The examiner speaks with the %1 voice.").arg(ownVoice().name);
    Q_EMIT stateChanged(m_state);
}

void PiperVoice::onAudio(quint64 id, const std::vector<float> &samples)
{
    if (id == m_current && m_playback)
        m_playback->play(samples);
}

void PiperVoice::onSynthesised(quint64 id)
{
    if (id == m_current && m_playback)
        m_playback->finish();
}

void PiperVoice::onDrained()
{
    // A report from a playback that has since been replaced must not end the current utterance.
    if (sender() != m_playback.get())
        return;
    // From within the playback's own report: it goes once that has returned.
    m_playback.release()->deleteLater();
    // m_current stays set until this timer fires, so stopping during the delay still reports
    // cancelled.
    m_postDelay.start(m_utterance.postUtteranceDelay);
}

void PiperVoice::onPlaybackFailed(const QString &message)
{
    if (sender() != m_playback.get())
        return;
    qWarning("The examiner's voice could not be played: %s", qPrintable(message));
    m_playback.release()->deleteLater();
    const quint64 id = std::exchange(m_current, 0);
    if (m_worker)
        m_worker->wanted = 0;
    if (!id)
        return;
    Q_EMIT failed(id, message);
    Q_EMIT cancelled(id);
}

void PiperVoice::useFallback(const QString &reason)
{
    const QString name = m_config.name.isEmpty() ? QStringLiteral("chosen") : ownVoice().name;
    m_fallback = m_makeFallback ? m_makeFallback() : std::make_unique<QtSpeechEngine>();
    // Passed on under the same ids, so listeners needn't know which engine speaks.
    connect(m_fallback.get(), &SpeechEngine::finished, this, &SpeechEngine::finished);
    connect(m_fallback.get(), &SpeechEngine::cancelled, this, &SpeechEngine::cancelled);
    connect(m_fallback.get(), &SpeechEngine::failed, this, &SpeechEngine::failed);
    const auto *system = qobject_cast<QtSpeechEngine *>(m_fallback.get());
    const QString instead = system && !system->engineName().isEmpty()
        ? QStringLiteral("the system voice (%1)").arg(system->engineName())
        : QStringLiteral("the system voice");
    m_state = State::failed;
    m_status = QStringLiteral("The %1 voice could not be loaded: %2 The examiner speaks with %3.")
                   .arg(name, reason, instead);
    qWarning("%s", qPrintable(m_status));
    Q_EMIT stateChanged(m_state);

    // An utterance that waited for the voice is said by the fallback instead.
    m_postDelay.stop();
    m_playback.reset();
    // Taken over without a cancelled signal: the caller sees one utterance under one id.
    // m_fallback is set by now, so speak() passes it on.
    const quint64 id = std::exchange(m_current, 0);
    if (id)
        speak(id, m_utterance);
}

void PiperVoice::endCurrent()
{
    m_postDelay.stop();
    if (m_worker)
        m_worker->wanted = 0;
    m_playback.reset();
    // Cleared before the signal, so isSpeaking() is already false in its slots and an id is
    // cancelled once at most.
    const quint64 id = std::exchange(m_current, 0);
    if (id)
        Q_EMIT cancelled(id);
}

SpeechEngine::Voice PiperVoice::ownVoice() const
{
    QString name = m_config.name;
    // The name is empty when the configuration couldn't be read, and then has no first letter to
    // change.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return { name, m_config.language, Quality::Premium };
}
