#include "transcriber.h"

#include "captureerror.h"
#include "microphonepipeline.h"
#include "speechdecoder.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// How often the unfinished hypothesis is looked at, in samples of audio (0.1 s).
constexpr qint64 hypothesisInterval = MicrophonePipeline::sampleRate / 10;
constexpr auto pullTimeout = 50ms;

bool isEnglish(const QString &localeID)
{
    QString id = localeID.trimmed();
    id.replace(u'_', u'-');
    return id.section(u'-', 0, 0).compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
}

float levelOf(const std::vector<std::int16_t> &samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (std::int16_t s : samples) {
        const double x = s / 32768.0;
        sum += x * x;
    }
    return float(std::min(1.0, 8.0 * std::sqrt(sum / double(samples.size()))));
}

double seconds(Transcriber::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Finds short quiet gaps in speech: runs of 10 ms frames whose level stays close to the
// background. The background is the quietest frame heard lately (it creeps up by about 3 dB a
// second, so a louder room is learnt again), never below a plain floor.
class QuietGap
{
public:
    static constexpr std::size_t frame = MicrophonePipeline::sampleRate / 100;
    // How long the quiet must last.
    static constexpr qint64 gapSamples = MicrophonePipeline::sampleRate * 150 / 1000;

    void setMuted(bool muted) { m_muted = muted; }

    // Adds one frame; true when it completes (or continues) a quiet gap.
    bool add(const std::int16_t *samples, std::size_t count)
    {
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double x = samples[i] / 32768.0;
            sum += x * x;
        }
        const double rms = count ? std::sqrt(sum / double(count)) : 0.0;
        if (!m_muted) // muted frames are zeros, not the room
            m_background = std::min(rms, m_background * backgroundCreep);
        const bool quiet = rms < std::max(plainFloor, m_background * aboveBackground);
        m_quietFor = quiet ? m_quietFor + qint64(count) : 0;
        return m_quietFor >= gapSamples;
    }

private:
    static constexpr double plainFloor = 0.005; // about -46 dBFS
    static constexpr double aboveBackground = 4.0; // 12 dB
    static constexpr double backgroundCreep = 1.0035; // per frame: about 3 dB a second

    bool m_muted = false;
    double m_background = 1.0;
    qint64 m_quietFor = 0;
};

struct LoadResult
{
    std::shared_ptr<SpeechDecoder> decoder;
    QString error;
};

} // namespace

// One start-to-stop run: the microphone, the decoding thread and what the main thread asks of it.
struct Transcriber::Run
{
    std::unique_ptr<MicrophonePipeline> pipeline;
    std::shared_ptr<SpeechDecoder> decoder;
    const std::atomic<bool> *muted = nullptr;
    qint64 maxUtteranceSamples = 0;
    qint64 hardLimitSamples = 0;

    std::atomic<bool> stopRequested { false };
    std::atomic<bool> flushRequested { false };
    std::mutex mutex;
    std::vector<QPromise<void>> flushes; // guarded by mutex
    QPromise<void> finished;
    std::thread worker;

    QFuture<void> requestFlush()
    {
        QPromise<void> promise;
        promise.start();
        QFuture<void> future = promise.future();
        {
            std::lock_guard lock(mutex);
            flushes.push_back(std::move(promise));
        }
        flushRequested = true;
        return future;
    }

    void completeFlushes()
    {
        std::vector<QPromise<void>> done;
        {
            std::lock_guard lock(mutex);
            done.swap(flushes);
        }
        for (QPromise<void> &promise : done)
            promise.finish();
    }

    void join()
    {
        stopRequested = true;
        if (worker.joinable())
            worker.join();
        if (pipeline)
            pipeline->stop();
        // A flush still waiting on a joined worker must not wait forever.
        completeFlushes();
    }
};

// What the decoding thread reports; each call is queued to the main thread and dropped there
// when the run is no longer current.
struct Transcriber::Events
{
    std::function<void(float)> level;
    std::function<void(const QString &)> volatileText;
    std::function<void(double, double, const QString &)> final;
    std::function<void(const QString &)> failure;
    std::function<void()> ended;
    std::function<void(Clock::time_point)> audioStarted;
};

Transcriber::Transcriber(QObject *parent)
    : QObject(parent)
    , m_status(QStringLiteral("Idle"))
    , m_t0(Clock::now())
    , m_audioStart(m_t0)
    , m_lastSpeechAt(m_t0)
{ }

Transcriber::~Transcriber()
{
    tearDown();
}

QCoro::Task<bool> Transcriber::requestAccess()
{
    co_return SpeechDecoder::modelExists(modelFolder());
}

QString Transcriber::modelFolder()
{
    const QString configured = qEnvironmentVariable("KESTOVA_SPEECH_MODEL");
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral(KESTOVA_SPEECH_MODEL_DIR);
}

void Transcriber::setVolatileText(const QString &text)
{
    if (m_volatileText == text)
        return;
    m_volatileText = text;
    Q_EMIT volatileTextChanged(m_volatileText);
}

void Transcriber::setMuted(bool muted)
{
    if (m_muted.exchange(muted) != muted)
        Q_EMIT mutedChanged(muted);
}

void Transcriber::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

void Transcriber::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT isRunningChanged(m_running);
}

void Transcriber::setLevel(float level)
{
    if (m_level == level)
        return;
    m_level = level;
    Q_EMIT levelChanged(m_level);
}

void Transcriber::applyVolatile(const QString &text)
{
    setVolatileText(text);
    m_lastSpeechAt = Clock::now();
}

void Transcriber::applyFinal(double start, double end, const QString &text)
{
    setVolatileText(QString());
    if (text.isEmpty())
        return;
    const double offset = seconds(m_audioStart - m_t0);
    if (onFinal)
        onFinal(start + offset, end + offset, text);
    m_lastSpeechAt = Clock::now();
}

void Transcriber::applyFailure(const QString &reason)
{
    setStatus(QStringLiteral("Transcription error: ") + reason);
    Q_EMIT recognitionFailed(m_status);
}

void Transcriber::tearDown()
{
    ++m_generation;
    if (std::shared_ptr<Run> run = std::exchange(m_run, nullptr))
        run->join();
}

Transcriber::Events Transcriber::eventsFor(quint64 generation)
{
    // Runs on the decoding thread: only post to the main thread, never touch members here.
    auto post = [this, generation](auto apply) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, apply] {
                if (generation == m_generation)
                    apply(this);
            },
            Qt::QueuedConnection);
    };
    Events events;
    events.level = [post](float level) { post([level](Transcriber *t) { t->setLevel(level); }); };
    events.volatileText
        = [post](const QString &text) { post([text](Transcriber *t) { t->applyVolatile(text); }); };
    events.final = [post](double start, double end, const QString &text) {
        post([start, end, text](Transcriber *t) { t->applyFinal(start, end, text); });
    };
    events.failure = [post](const QString &reason) {
        post([reason](Transcriber *t) { t->applyFailure(reason); });
    };
    events.ended = [post] { post([](Transcriber *t) { Q_EMIT t->audioEnded(); }); };
    events.audioStarted
        = [post](Clock::time_point at) { post([at](Transcriber *t) { t->m_audioStart = at; }); };
    return events;
}

QCoro::Task<> Transcriber::start(const QString &localeID, const QStringList &contextualStrings,
    Clock::time_point sessionStart, const QString &materials)
{
    QPointer<Transcriber> self(this);
    // The arguments are references: what is needed after the first wait is copied.
    const QString materialsText = materials;
    const quint64 attempt = ++m_startAttempt;
    const bool wasRunning = m_run != nullptr;
    tearDown();
    if (wasRunning)
        setRunning(false);

    m_t0 = sessionStart;
    setStatus(QStringLiteral("Preparing speech model…"));
    const QString folder = modelFolder();
    if (!isEnglish(localeID) || !SpeechDecoder::modelExists(folder))
        throw CaptureError(QStringLiteral("Speech recognition does not support %1.").arg(localeID),
            unsupportedLocaleCode);

    // Loading the model takes about half a second, and biasing it towards the materials about
    // as long again: do both, and the vocabulary, off the main thread. A decoder of an earlier
    // run is reused when it was biased towards the same materials (words it added for other
    // materials would stay in its model).
    std::shared_ptr<SpeechDecoder> reusable
        = m_decoder && m_decoder->modelFolder() == folder && m_decoderMaterials == materials
        ? m_decoder
        : nullptr;
    m_decoder.reset();
    m_decoderMaterials.clear();
    const QStringList terms = contextualStrings;
    QFuture<LoadResult> loading
        = QtConcurrent::run([reusable, folder, terms, materials]() -> LoadResult {
              LoadResult result;
              try {
                  if (reusable) {
                      result.decoder = reusable;
                      result.decoder->addTerms(terms);
                  } else {
                      result.decoder = std::make_shared<SpeechDecoder>(folder);
                      result.decoder->bias(terms, materials);
                  }
              } catch (const std::exception &e) {
                  result.decoder.reset();
                  result.error = QString::fromStdString(e.what());
              }
              return result;
          });
    const LoadResult loaded = co_await loading;
    if (!self)
        co_return;
    if (!loaded.decoder)
        throw CaptureError(loaded.error);
    m_decoder = loaded.decoder;
    m_decoderMaterials = materialsText;
    if (attempt != m_startAttempt)
        throw CaptureError(QStringLiteral("Speech recognition was stopped while it started."));

    auto run = std::make_shared<Run>();
    run->pipeline = std::make_unique<MicrophonePipeline>(
        MicrophonePipeline::sourceDescription(m_sourceDescription));
    run->pipeline->start();
    run->decoder = m_decoder;
    run->muted = &m_muted;
    const auto samplesOf = [](std::chrono::milliseconds length) {
        return std::max<qint64>(1, length.count() * MicrophonePipeline::sampleRate / 1000);
    };
    run->maxUtteranceSamples = samplesOf(m_maxUtterance);
    run->hardLimitSamples = samplesOf(m_maxUtterance + m_cutGrace);
    run->finished.start();

    // Until the first samples arrive; they bring their own capture moment.
    m_audioStart = Clock::now();
    m_lastSpeechAt = m_audioStart;
    const quint64 generation = ++m_generation;
    run->worker = std::thread(&Transcriber::decode, std::ref(*run), eventsFor(generation));
    m_run = run;

    setRunning(true);
    setStatus(QStringLiteral("Listening (en-US)"));
}

QCoro::Task<> Transcriber::flush()
{
    QPointer<Transcriber> self(this);
    if (std::shared_ptr<Run> run = m_run) {
        QFuture<void> done = run->requestFlush();
        co_await done;
        if (!self)
            co_return;
    }
    co_await QCoro::sleepFor(m_flushWait);
}

QCoro::Task<> Transcriber::stop()
{
    QPointer<Transcriber> self(this);
    ++m_startAttempt;
    if (std::shared_ptr<Run> run = m_run) {
        run->stopRequested = true;
        QFuture<void> finished = run->finished.future();
        co_await finished;
        if (!self)
            co_return;
        run->join();
        if (m_run == run)
            m_run.reset();
    }
    co_await QCoro::sleepFor(m_stopWait);
    if (!self)
        co_return;
    ++m_generation;
    setRunning(false);
    setStatus(QStringLiteral("Stopped"));
}

void Transcriber::decode(Run &run, const Events &events)
{
    SpeechDecoder &decoder = *run.decoder;
    const double frameRate = decoder.frameRate();
    std::vector<std::int16_t> samples;

    qint64 fed = 0; // samples fed in this run
    qint64 speechStart = -1; // where the current stretch of speech began, or -1
    qint64 lastHypothesisAt = 0;
    QString lastHypothesis;
    bool feeding = true; // false after the end of the audio or a failure
    bool anchored = false; // the first sample's capture moment has been reported
    QuietGap quiet;

    auto finishUtterance = [&] {
        const SpeechDecoder::Utterance utterance = decoder.endUtterance();
        double start = double(fed) / MicrophonePipeline::sampleRate;
        double end = start;
        if (!utterance.words.isEmpty()) {
            start = utterance.words.front().startFrame / frameRate;
            end = utterance.words.back().endFrame / frameRate;
        }
        events.final(start, end, utterance.text);
        lastHypothesis.clear();
        speechStart = -1;
        if (!decoder.startUtterance() && feeding) {
            feeding = false;
            events.failure(QStringLiteral("The speech recogniser failed."));
        }
    };
    auto fail = [&](const QString &reason) {
        finishUtterance();
        feeding = false;
        events.failure(reason);
    };
    auto feed = [&](const std::int16_t *data, std::size_t count) {
        if (count == 0)
            return true;
        if (!decoder.process(data, count)) {
            fail(QStringLiteral("The speech recogniser failed."));
            return false;
        }
        fed += qint64(count);
        return true;
    };

    decoder.startStream();
    if (!decoder.startUtterance()) {
        feeding = false;
        events.failure(QStringLiteral("The speech recogniser failed."));
    }

    while (!run.stopRequested) {
        if (run.flushRequested.exchange(false)) {
            if (feeding)
                finishUtterance();
            run.completeFlushes();
        }
        if (!feeding) {
            std::this_thread::sleep_for(pullTimeout);
            continue;
        }
        QString error;
        Clock::time_point capturedAt;
        switch (
            run.pipeline->pull(samples, pullTimeout, &error, anchored ? nullptr : &capturedAt)) {
        case MicrophonePipeline::Pull::Timeout:
            continue;
        case MicrophonePipeline::Pull::EndOfStream:
            finishUtterance();
            feeding = false;
            events.ended();
            continue;
        case MicrophonePipeline::Pull::Error:
            fail(error);
            continue;
        case MicrophonePipeline::Pull::Samples:
            break;
        }
        if (samples.empty())
            continue;
        if (!anchored) {
            anchored = true;
            events.audioStarted(capturedAt);
        }

        events.level(levelOf(samples));
        // Muted audio becomes silence rather than a gap, so the recogniser's frame count (and
        // with it every later time) stays on the session clock.
        const bool muted = run.muted->load();
        if (muted)
            std::fill(samples.begin(), samples.end(), std::int16_t(0));

        // A long stretch of speech is ended at the first short quiet gap after the longest
        // utterance, so that no word is cut in two; only past the hard limit wherever it is.
        std::size_t cut = samples.size();
        quiet.setMuted(muted);
        for (std::size_t at = 0; at < samples.size();) {
            const std::size_t length = std::min(QuietGap::frame, samples.size() - at);
            const bool gap = quiet.add(samples.data() + at, length);
            at += length;
            if (speechStart < 0)
                continue;
            const qint64 spoken = fed + qint64(at) - speechStart;
            if ((spoken >= run.maxUtteranceSamples && gap) || spoken >= run.hardLimitSamples) {
                cut = at;
                break;
            }
        }
        if (cut < samples.size()) {
            if (!feed(samples.data(), cut))
                continue;
            finishUtterance();
            if (!feeding || !feed(samples.data() + cut, samples.size() - cut))
                continue;
            // The voice goes on: what follows is a new stretch of speech.
            if (decoder.inSpeech())
                speechStart = fed - qint64(samples.size() - cut);
            continue;
        }
        if (!feed(samples.data(), samples.size()))
            continue;

        const bool inSpeech = decoder.inSpeech();
        if (speechStart < 0) {
            if (inSpeech)
                speechStart = fed - qint64(samples.size());
            continue;
        }
        if (!inSpeech) {
            finishUtterance();
            continue;
        }
        if (fed - lastHypothesisAt >= hypothesisInterval) {
            lastHypothesisAt = fed;
            // Publishing an unchanged hypothesis again would keep moving lastSpeechAt.
            if (QString hypothesis = decoder.hypothesis(); hypothesis != lastHypothesis) {
                lastHypothesis = hypothesis;
                events.volatileText(hypothesis);
            }
        }
    }
    if (feeding)
        finishUtterance();
    run.completeFlushes();
    run.finished.finish();
}
