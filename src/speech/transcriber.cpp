#include "transcriber.h"

#include "captureerror.h"
#include "microphonepipeline.h"
#include "speechdecoder.h"
#include "utterancesegmenter.h"
#include "whisperrecognizer.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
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

// Reports when the run's first sample was captured, again whenever the microphone's estimate of
// it moves by a millisecond or more (a live source's settles over its first buffers).
class AudioStartAnchor
{
public:
    void update(const MicrophonePipeline &pipeline,
        const std::function<void(Transcriber::Clock::time_point)> &report)
    {
        const auto at = pipeline.captureStart();
        if (!at || (m_reported && std::chrono::abs(*at - *m_reported) < 1ms))
            return;
        m_reported = at;
        report(*at);
    }

private:
    std::optional<Transcriber::Clock::time_point> m_reported;
};

struct LoadResult
{
    std::shared_ptr<SpeechDecoder> decoder;
    QString error;
};

struct NeuralLoad
{
    std::shared_ptr<WhisperRecognizer> recognizer;
    QString error;
};

// The unfinished text is recognised from at most this much of the latest audio, so that its cost
// stays flat however long the student speaks.
constexpr qint64 volatileWindowSamples = MicrophonePipeline::sampleRate * 6;

} // namespace

// One start-to-stop run: the microphone, the decoding thread and what the main thread asks of it.
struct Transcriber::Run
{
    std::unique_ptr<MicrophonePipeline> pipeline;
    std::shared_ptr<SpeechDecoder> decoder;
    std::shared_ptr<WhisperRecognizer> whisper; // set: recognise with it instead of decoder
    qint64 volatileIntervalSamples = 0;
    int endOfSpeechFrames = 45;
    const std::atomic<bool> *muted = nullptr;
    qint64 maxUtteranceSamples = 0;
    qint64 hardLimitSamples = 0;

    std::atomic<bool> stopRequested { false };
    std::atomic<bool> flushRequested { false };
    std::mutex mutex;
    std::vector<QPromise<void>> flushes; // guarded by mutex

    std::vector<QPromise<void>> takeFlushes()
    {
        std::lock_guard lock(mutex);
        return std::exchange(flushes, {});
    }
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

// What a recogniser does with the microphone's audio and the run's requests (see listen()).
struct Transcriber::Listener
{
    // The samples of one buffer (zeros while muted); false when recognition cannot go on.
    std::function<bool(std::vector<std::int16_t> &samples, bool muted)> heard;
    // A flush: the utterance under way ends; returns whether the run still feeds audio.
    std::function<bool(bool feeding)> flush;
    std::function<void()> ended; // the source ran out
    std::function<void(const QString &reason)> failed; // the source failed
    std::function<void()> stopped; // stop() while still feeding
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

void Transcriber::setNeuralModel(const QString &folder, const QString &title)
{
    m_neuralFolder = folder;
    m_neuralTitle = title;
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
    const QStringList terms = contextualStrings;
    if (!isEnglish(localeID)
        || (m_neuralFolder.isEmpty() && !SpeechDecoder::modelExists(folder)))
        throw CaptureError(QStringLiteral("Speech recognition does not support %1.").arg(localeID),
            unsupportedLocaleCode);

    // The neural model first, when one is set; any failure to load it leaves PocketSphinx.
    std::shared_ptr<WhisperRecognizer> whisper;
    QString neuralFailure;
    if (!m_neuralFolder.isEmpty()) {
        const QString neuralFolder = m_neuralFolder;
        const QString prompt = WhisperRecognizer::promptFor(terms);
        if (m_whisper && m_whisper->modelFolder() == neuralFolder && m_whisper->prompt() == prompt) {
            whisper = m_whisper;
        } else {
            m_whisper.reset();
            QFuture<NeuralLoad> loading = QtConcurrent::run([neuralFolder, prompt]() -> NeuralLoad {
                NeuralLoad result;
                try {
                    result.recognizer = std::make_shared<WhisperRecognizer>(neuralFolder, prompt);
                } catch (const std::exception &e) {
                    result.error = QString::fromStdString(e.what());
                }
                return result;
            });
            const NeuralLoad loaded = co_await loading;
            if (!self)
                co_return;
            whisper = loaded.recognizer;
            neuralFailure = loaded.error;
        }
        if (attempt != m_startAttempt)
            throw CaptureError(QStringLiteral("Speech recognition was stopped while it started."));
        if (!whisper && !SpeechDecoder::modelExists(folder))
            throw CaptureError(neuralFailure);
    }
    m_whisper = whisper;

    if (!whisper) {
        // Loading the model takes about half a second, and biasing it towards the materials about
        // as long again: do both, and the vocabulary, off the main thread. A decoder of an earlier
        // run is reused when it was biased towards the same materials (words it added for other
        // materials would stay in its model).
        std::shared_ptr<SpeechDecoder> reusable
            = m_decoder && m_decoder->modelFolder() == folder && m_decoderMaterials == materialsText
            ? m_decoder
            : nullptr;
        m_decoder.reset();
        m_decoderMaterials.clear();
        QFuture<LoadResult> loading
            = QtConcurrent::run([reusable, folder, terms, materialsText]() -> LoadResult {
                  LoadResult result;
                  try {
                      if (reusable) {
                          result.decoder = reusable;
                          result.decoder->addTerms(terms);
                      } else {
                          result.decoder = std::make_shared<SpeechDecoder>(folder);
                          result.decoder->bias(terms, materialsText);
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
    }

    auto run = std::make_shared<Run>();
    run->pipeline = std::make_unique<MicrophonePipeline>(
        MicrophonePipeline::sourceDescription(m_sourceDescription), m_sourceFile);
    run->pipeline->start();
    run->decoder = whisper ? nullptr : m_decoder;
    run->whisper = whisper;
    run->muted = &m_muted;
    run->volatileIntervalSamples = std::max<qint64>(
        1, m_volatileInterval.count() * MicrophonePipeline::sampleRate / 1000);
    run->endOfSpeechFrames = int(std::max<qint64>(1, m_endOfSpeech.count() / 10));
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
    run->worker = std::thread(whisper ? &Transcriber::decodeNeural : &Transcriber::decode,
        std::ref(*run), eventsFor(generation));
    m_run = run;
    m_usingNeural = whisper != nullptr;
    m_neuralFailure = neuralFailure;

    setRunning(true);
    if (whisper)
        setStatus(QStringLiteral("Listening (%1)").arg(m_neuralTitle));
    else if (!neuralFailure.isEmpty())
        setStatus(QStringLiteral("Listening (en-US); the speech model could not be used: %1")
                      .arg(neuralFailure));
    else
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

// Both recognisers hear the microphone the same way: this loop pulls its buffers, answers
// flushes, reports the level and the capture moment, and silences muted audio (silence rather
// than a gap, so that the recogniser's sample count, and with it every later time, stays on the
// session clock). Each of the listener's steps returns whether the run still feeds audio.
void Transcriber::listen(Run &run, const Events &events, const Listener &listener, bool feeding)
{
    std::vector<std::int16_t> samples;
    AudioStartAnchor anchor;
    while (!run.stopRequested) {
        if (run.flushRequested.exchange(false))
            feeding = listener.flush(feeding);
        if (!feeding) {
            std::this_thread::sleep_for(pullTimeout);
            continue;
        }
        QString error;
        switch (run.pipeline->pull(samples, pullTimeout, &error)) {
        case MicrophonePipeline::Pull::Timeout:
            continue;
        case MicrophonePipeline::Pull::EndOfStream:
            listener.ended();
            feeding = false;
            continue;
        case MicrophonePipeline::Pull::Error:
            listener.failed(error);
            feeding = false;
            continue;
        case MicrophonePipeline::Pull::Samples:
            break;
        }
        if (samples.empty())
            continue;
        anchor.update(*run.pipeline, events.audioStarted);
        events.level(levelOf(samples));
        const bool muted = run.muted->load();
        if (muted)
            std::fill(samples.begin(), samples.end(), std::int16_t(0));
        feeding = listener.heard(samples, muted);
    }
    if (feeding)
        listener.stopped();
}

void Transcriber::decode(Run &run, const Events &events)
{
    SpeechDecoder &decoder = *run.decoder;
    const double frameRate = decoder.frameRate();

    qint64 fed = 0; // samples fed in this run
    qint64 speechStart = -1; // where the current stretch of speech began, or -1
    qint64 lastHypothesisAt = 0;
    QString lastHypothesis;
    QuietGap quiet;

    // False when the recogniser cannot take the next utterance.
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
        return decoder.startUtterance();
    };
    const QString recogniserFailed = QStringLiteral("The speech recogniser failed.");
    auto fail = [&](const QString &reason) {
        finishUtterance();
        events.failure(reason);
        return false;
    };
    auto finishOrFail = [&] {
        if (finishUtterance())
            return true;
        events.failure(recogniserFailed);
        return false;
    };
    auto feed = [&](const std::int16_t *data, std::size_t count) {
        if (count == 0)
            return true;
        if (!decoder.process(data, count))
            return false;
        fed += qint64(count);
        return true;
    };

    Listener listener;
    listener.flush = [&](bool feeding) {
        if (feeding)
            feeding = finishOrFail();
        run.completeFlushes();
        return feeding;
    };
    listener.ended = [&] {
        finishUtterance();
        events.ended();
    };
    listener.failed = [&](const QString &reason) { fail(reason); };
    listener.stopped = [&] { finishUtterance(); };
    listener.heard = [&](std::vector<std::int16_t> &samples, bool muted) {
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
                return fail(recogniserFailed);
            if (!finishOrFail())
                return false;
            if (!feed(samples.data() + cut, samples.size() - cut))
                return fail(recogniserFailed);
            // The voice goes on: what follows is a new stretch of speech.
            if (decoder.inSpeech())
                speechStart = fed - qint64(samples.size() - cut);
            return true;
        }
        if (!feed(samples.data(), samples.size()))
            return fail(recogniserFailed);

        const bool inSpeech = decoder.inSpeech();
        if (speechStart < 0) {
            if (inSpeech)
                speechStart = fed - qint64(samples.size());
            return true;
        }
        if (!inSpeech)
            return finishOrFail();
        if (fed - lastHypothesisAt >= hypothesisInterval) {
            lastHypothesisAt = fed;
            // Publishing an unchanged hypothesis again would keep moving lastSpeechAt.
            if (QString hypothesis = decoder.hypothesis(); hypothesis != lastHypothesis) {
                lastHypothesis = hypothesis;
                events.volatileText(hypothesis);
            }
        }
        return true;
    };

    decoder.startStream();
    const bool started = decoder.startUtterance();
    if (!started)
        events.failure(recogniserFailed);
    listen(run, events, listener, started);
    run.completeFlushes();
    run.finished.finish();
}

// The neural model hears whole utterances: this thread cuts the microphone's audio into them and
// a second thread recognises, so that pulling audio never waits on the model. Finals are
// recognised in order, each exactly once; the unfinished line is recognised again about once a
// volatileInterval while the student speaks, and skipped when newer work is waiting.
void Transcriber::decodeNeural(Run &run, const Events &events)
{
    const WhisperRecognizer &whisper = *run.whisper;
    constexpr double rate = MicrophonePipeline::sampleRate;

    struct Job
    {
        enum class Kind { unfinished, final, flushed, ended } kind;
        std::vector<float> samples;
        double start = 0;
        double end = 0;
        std::vector<QPromise<void>> flushes;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool closing = false;
    std::atomic<bool> unfinishedWaiting { false };
    auto post = [&](Job job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    };

    std::thread recogniser([&] {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return closing || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
                if (job.kind == Job::Kind::unfinished) {
                    unfinishedWaiting = false;
                    // Newer audio is already waiting: that one is worth the time.
                    if (!jobs.empty())
                        continue;
                }
            }
            switch (job.kind) {
            case Job::Kind::unfinished:
                events.volatileText(whisper.recognise(job.samples));
                break;
            case Job::Kind::final:
                events.final(job.start, job.end, whisper.recognise(job.samples));
                break;
            case Job::Kind::flushed:
                for (QPromise<void> &promise : job.flushes)
                    promise.finish();
                break;
            case Job::Kind::ended:
                events.ended();
                break;
            }
        }
    });

    UtteranceSegmenter::Tuning tuning;
    tuning.endFrames = run.endOfSpeechFrames;
    tuning.longest = run.maxUtteranceSamples;
    tuning.hardLimit = std::max(run.hardLimitSamples, run.maxUtteranceSamples);
    UtteranceSegmenter segmenter(tuning);
    std::vector<UtteranceSegmenter::Utterance> done;
    auto postFinals = [&] {
        for (UtteranceSegmenter::Utterance &u : done) {
            Job job { Job::Kind::final, std::move(u.samples), double(u.start) / rate,
                double(u.end) / rate, {} };
            post(std::move(job));
        }
        done.clear();
    };
    auto finishUtterance = [&] {
        segmenter.finish(done);
        postFinals();
    };
    qint64 lastUnfinishedAt = 0;

    Listener listener;
    listener.flush = [&](bool feeding) {
        finishUtterance();
        post(Job { Job::Kind::flushed, {}, 0, 0, run.takeFlushes() });
        return feeding;
    };
    listener.ended = [&] {
        finishUtterance();
        post(Job { Job::Kind::ended, {}, 0, 0, {} });
    };
    listener.failed = [&](const QString &reason) {
        finishUtterance();
        events.failure(reason);
    };
    listener.stopped = finishUtterance;
    listener.heard = [&](std::vector<std::int16_t> &samples, bool muted) {
        segmenter.add(samples.data(), samples.size(), muted, done);
        postFinals();

        if (!segmenter.inSpeech()) {
            lastUnfinishedAt = segmenter.position();
            return true;
        }
        if (segmenter.position() - lastUnfinishedAt >= run.volatileIntervalSamples
            && !unfinishedWaiting) {
            lastUnfinishedAt = segmenter.position();
            const std::vector<float> &current = segmenter.current();
            const std::size_t from = current.size() > std::size_t(volatileWindowSamples)
                ? current.size() - std::size_t(volatileWindowSamples)
                : 0;
            unfinishedWaiting = true;
            post(Job { Job::Kind::unfinished,
                std::vector<float>(current.begin() + from, current.end()), 0, 0, {} });
        }
        return true;
    };

    listen(run, events, listener, true);
    {
        std::lock_guard lock(mutex);
        closing = true;
    }
    wake.notify_one();
    recogniser.join();
    run.completeFlushes();
    run.finished.finish();
}
