/*
 * Plays the examiner's voice through a test sound server and records that server's output, so the
 * tests judge what was really heard and when. Speaker drives a PiperVoice engine, SoundMonitor
 * captures on its own thread with a time for each sample, and a Whisper recogniser turns the
 * capture back into words. The monitor, speaker and engine live for the whole run, while init()
 * resets the record of callbacks and the start of listening before each test. Waiting is done with
 * qWait and qWaitFor, which keep the event loop running so that the engine's signals arrive.
 */
#include "awaittask.h"
#include "microphonepipeline.h"
#include "neuralmodel.h"
#include "pipervoice.h"
#include "qtspeechengine.h"
#include "quickexitmain.h"
#include "speaker.h"
#include "speechsamples.h"
#include "testfiles.h"
#include "testservices.h"
#include "transcriber.h"
#include "whisperrecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextToSpeech>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString question
    = QStringLiteral("Thank you. What made you choose a qualitative method for the second study?");

// What the test sound server plays, heard through the null sink's monitor (the default source
// under scripts/with-test-services), with the moment each sample was captured.
class SoundMonitor
{
public:
    // The thread starts in the body, when all members exist: m_quit, m_lock and m_samples are
    // declared after m_thread, so starting it from the initialiser list would let it use them too
    // early.
    SoundMonitor()
        : m_pipeline(MicrophonePipeline::sourceDescription())
    {
        m_pipeline.start();
        m_thread = std::thread([this] {
            std::vector<std::int16_t> samples;
            while (!m_quit) {
                // The limited wait lets the loop look at m_quit again even when no sound arrives.
                // Any result other than samples is simply tried again.
                if (m_pipeline.pull(samples, 100ms, nullptr) != MicrophonePipeline::Pull::Samples)
                    continue;
                // Taken only to append, not while waiting for sound, so the tests are not held up
                // by the capture.
                const std::lock_guard lock(m_lock);
                // Scales 16-bit samples to the range from -1 to just below 1: 16384 becomes 0.5.
                for (const std::int16_t sample : samples)
                    m_samples.push_back(float(sample) / 32768.0f);
            }
        });
    }
    ~SoundMonitor()
    {
        // The order matters: the thread uses the pipeline until it is joined, so stop() comes
        // last. A std::thread destroyed without being joined would end the program.
        m_quit = true;
        m_thread.join();
        m_pipeline.stop();
    }

    // Forgets what was heard so far.
    void clear()
    {
        // Only the mark moves. The samples are kept because timeOf() derives a time from the
        // index, and erasing some would shift the times of all later ones.
        const std::lock_guard lock(m_lock);
        m_cleared = m_samples.size();
    }
    // When sound was first and last heard since clear(), if at all.
    std::optional<Clock::time_point> firstSound() const { return sound(true); }
    std::optional<Clock::time_point> lastSound() const { return sound(false); }
    // The samples heard since clear() and captured from `from` on, 16 kHz.
    std::vector<float> heard(Clock::time_point from = {}) const
    {
        const std::lock_guard lock(m_lock);
        // The default `from` is the clock's epoch, which excludes nothing, so everything since
        // clear() is returned. A `from` later than the last sample gives an empty vector.
        std::size_t first = m_cleared;
        while (first < m_samples.size() && timeOf(first) < from)
            ++first;
        return std::vector<float>(m_samples.begin() + std::ptrdiff_t(first), m_samples.end());
    }

private:
    // As a share of full scale: 16-bit samples up to 327 count as silence.
    static constexpr float threshold = 0.01f;

    // Called with m_lock held: samples follow one another from the start of the capture.
    Clock::time_point timeOf(std::size_t sample) const
    {
        // Before the capture has a start time the current time stands in for it.
        const Clock::time_point start = m_pipeline.captureStart().value_or(Clock::now());
        // Multiplied before dividing, in 64 bits, to keep the fraction of a second: at 16 kHz
        // sample 8000 lies 500000 microseconds after the start.
        return start
            + std::chrono::microseconds(
                std::int64_t(sample) * 1000000 / MicrophonePipeline::sampleRate);
    }

    // One search for both ends. The lock is held during timeOf(), which must not take it again,
    // since a std::mutex cannot be locked twice by one thread.
    std::optional<Clock::time_point> sound(bool first) const
    {
        const std::lock_guard lock(m_lock);
        const std::size_t n = m_samples.size() - m_cleared;
        for (std::size_t k = 0; k < n; ++k) {
            // With 100 samples cleared and 105 in all, the search for the first sound visits 100
            // to 104 and the one for the last 104 down to 100. With nothing new the loop does not
            // run, so the index cannot go below zero.
            const std::size_t i = first ? m_cleared + k : m_samples.size() - 1 - k;
            if (std::abs(m_samples[i]) > threshold)
                return timeOf(i);
        }
        return std::nullopt;
    }

    MicrophonePipeline m_pipeline;
    std::thread m_thread;
    // Set by the destructor's thread and read by the capture thread, hence atomic.
    std::atomic<bool> m_quit { false };
    // Guards m_samples and m_cleared; mutable so that the const queries can lock it.
    mutable std::mutex m_lock;
    // Grows for as long as the monitor lives, as nothing is removed from it.
    std::vector<float> m_samples;
    std::size_t m_cleared = 0; // samples before this one were heard before clear()
};

// Negative when `to` comes first. The checks after a stop rely on that: a last sound before the
// stop is below any positive limit.
qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Gives up after a minute and returns false, so callers have to check the result.
bool waitForState(PiperVoice &voice, PiperVoice::State state)
{
    return QTest::qWaitFor([&] { return voice.state() == state; }, 60000);
}

} // namespace

// The Cori voice speaking through the test run's sound server, as the examiner speaks.
class TestPiperVoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Checked first, so that a missing sound server is reported as such and not as silence
        // later on.
        if (!testServiceUp("pulse"))
            QFAIL("needs the PulseAudio server of scripts/with-test-services");
        try {
            m_voice = NeuralModel::preparedVoice();
            m_recogniser = std::make_unique<WhisperRecognizer>(
                NeuralModel::preparedTiny(), WhisperRecognizer::promptFor({}));
            m_monitor = std::make_unique<SoundMonitor>();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        // The speaker takes ownership; m_engine is only a way to reach PiperVoice's own methods
        // and is invalid once m_speaker is reset.
        m_engine = new PiperVoice(m_voice);
        m_speaker = std::make_unique<Speaker>(std::unique_ptr<SpeechEngine>(m_engine));
        // Later tests expect a loaded voice; without this wait the first one would include the
        // loading time.
        QVERIFY(waitForState(*m_engine, PiperVoice::State::ready));
        QCOMPARE(m_engine->status(), QString("The examiner speaks with the Cori voice."));
        // The speaker chooses the voice as it would any British voice.
        QCOMPARE(Speaker::preferredVoice(*m_engine)->name, QString("Cori"));
        QCOMPARE(Speaker::preferredVoice(*m_engine)->language, QString("en-GB"));
        // Let the capture settle before anything is said.
        QTest::qWait(500);
    }

    void init()
    {
        // Runs before each test function and each data row, so no test sees the callbacks or the
        // sound of the one before.
        m_reported.clear();
        // Set again each time because a test may replace the callback or remove it.
        m_speaker->onSpeakingChanged = [this](bool on) {
            m_reported << (on ? QStringLiteral("true") : QStringLiteral("false"));
            // Only the end is timed, for comparison with the last sound heard.
            if (!on)
                m_silentAt = Clock::now();
        };
        m_monitor->clear();
    }

    void speaksThroughTheSoundServer()
    {
        // The spies must exist before speak(), as they record only what is emitted after their
        // creation.
        QSignalSpy finished(m_engine, &SpeechEngine::finished);
        QSignalSpy cancelled(m_engine, &SpeechEngine::cancelled);
        Clock::time_point engineFinishedAt;
        // The connection ends with this object. It is declared after engineFinishedAt and so
        // destroyed before it, which keeps the lambda from writing to a variable that is gone.
        QObject context;
        connect(
            m_engine, &SpeechEngine::finished, &context, [&] { engineFinishedAt = Clock::now(); });

        const Clock::time_point saidAt = Clock::now();
        m_speaker->speak(question);
        // Checked without running the event loop: speaking is reported from within speak().
        QCOMPARE(m_reported, QStringList { "true" });
        QVERIFY(m_engine->isSpeaking());
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 60000));

        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        // One end and no cancellation: an utterance ends in exactly one of the two ways.
        QCOMPARE(finished.size(), 1);
        QVERIFY(cancelled.isEmpty());
        const std::optional<Clock::time_point> first = m_monitor->firstSound();
        const std::optional<Clock::time_point> last = m_monitor->lastSound();
        QVERIFY2(first && last, "nothing was heard");
        qInfo("first sound %lld ms after speak(), heard for %lld ms", msBetween(saidAt, *first),
            msBetween(*first, *last));
        // Two sentences of about five seconds in all, and the engine reports the end once it has
        // been heard, then waits for the speaker's delay.
        QVERIFY2(
            msBetween(*first, *last) > 3000, qPrintable(QString::number(msBetween(*first, *last))));
        // Allows 50 ms of inaccuracy, since the sound's time comes from the capture and the
        // signal's from the clock.
        QVERIFY2(msBetween(*last, engineFinishedAt) >= Speaker::postUtteranceDelay.count() - 50,
            qPrintable(QString::number(msBetween(*last, engineFinishedAt))));
        QVERIFY(msBetween(*last, m_silentAt) >= 500);

        // Starts from the clear() in init(), so the recognised text is this utterance alone.
        const QString heard = m_recogniser->recognise(m_monitor->heard());
        const double share = SpeechSamples::overlapShare(question, heard);
        qInfo("heard \"%s\" (%.0f%% of the words)", qPrintable(heard), share * 100);
        QVERIFY2(share >= 0.8, qPrintable(heard));
    }

    // The live recogniser listens to the sound server's monitor, as to a microphone that hears
    // the loudspeaker: muted while the examiner speaks, it writes down nothing of it.
    void theExaminerIsNotTranscribedWhileMuted_data()
    {
        QTest::addColumn<bool>("mute");
        QTest::newRow("muted while speaking") << true;
        // The counterpart that gives the muted row its meaning: it shows that the transcriber does
        // hear and write down the voice when nothing mutes it.
        QTest::newRow("without the mute") << false;
    }

    void theExaminerIsNotTranscribedWhileMuted()
    {
        QFETCH(bool, mute);
        Transcriber transcriber;
        transcriber.setNeuralModel(NeuralModel::preparedTiny(), "Whisper tiny");
        transcriber.setStopWait(0ms);
        QStringList heard;
        // Collects the final texts only; the two numbers that come with them are not needed.
        transcriber.onFinal = [&](double, double, const QString &text) { heard << text; };
        // Replaces the callback from init(), so m_reported stays empty in this test. The mute
        // follows the speaker's own reports, on as well as off.
        m_speaker->onSpeakingChanged = [&](bool on) {
            if (mute)
                transcriber.setMuted(on);
        };
        const TaskOutcome<void> started
            = awaitTask(transcriber.start("en-GB", {}, Transcriber::Clock::now()));
        QVERIFY2(started.ok(), qPrintable(started.error));
        // Confirms that the neural model is at work, so the result does not describe some other
        // recogniser.
        QVERIFY(transcriber.usesNeuralModel());
        QTest::qWait(500);

        m_speaker->speak(question);
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 60000));
        // Flushed and awaited before stop(), so that speech still being worked on can reach
        // `heard` before it is examined.
        QVERIFY(awaitTask(transcriber.flush()).ok());
        awaitTask(transcriber.stop());
        // The callback refers to the local transcriber and must not outlive it.
        m_speaker->onSpeakingChanged = nullptr;

        // Without this check the muted row would also pass if nothing had been played.
        QVERIFY2(m_monitor->firstSound(), "the examiner was not heard");
        const int words = SpeechSamples::wordOverlap(question, heard.join(u' '));
        // Muted, not a single word may match, and the mute must have been lifted again at the end.
        // Unmuted, seven in ten must match: ten of thirteen words, as 100 >= 91.
        if (mute) {
            QVERIFY2(words == 0, qPrintable(heard.join(" | ")));
            QVERIFY(!transcriber.muted());
        } else {
            QVERIFY2(words * 10 >= int(SpeechSamples::words(question).size()) * 7,
                qPrintable(heard.join(" | ")));
        }
    }

    void stopsAtOnceMidSentence()
    {
        QSignalSpy finished(m_engine, &SpeechEngine::finished);
        QSignalSpy cancelled(m_engine, &SpeechEngine::cancelled);
        m_speaker->speak(SpeechSamples::examinerReply);
        // A second of the first sentence.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Counts from the first audible sample, not from speak(), so the time needed to
                // produce the speech does not matter.
                const auto first = m_monitor->firstSound();
                return first && msBetween(*first, Clock::now()) > 1000;
            },
            30000));

        // Taken before stop(), so the time the call itself needs counts towards the limit.
        const Clock::time_point stoppedAt = Clock::now();
        m_speaker->stop();
        // No event loop runs between stop() and this check, so the end must be reported within the
        // call.
        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        QVERIFY(!m_engine->isSpeaking());
        // Gives sound still in a buffer time to be played and captured; checking at once would
        // miss it.
        QTest::qWait(2000);

        const std::optional<Clock::time_point> last = m_monitor->lastSound();
        QVERIFY(last);
        QVERIFY2(msBetween(stoppedAt, *last) < 250,
            qPrintable(
                QStringLiteral("heard %1 ms after the stop").arg(msBetween(stoppedAt, *last))));
        // A stopped utterance is cancelled and must not be reported as finished as well.
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(finished.isEmpty());
    }

    void speakingOverSpeechSaysOnlyTheNewText()
    {
        QSignalSpy finished(m_engine, &SpeechEngine::finished);
        QSignalSpy cancelled(m_engine, &SpeechEngine::cancelled);
        m_speaker->speak(SpeechSamples::examinerReply);
        // The reply must be audible first, or there would be no speech to interrupt.
        QVERIFY(QTest::qWaitFor([&] { return m_monitor->firstSound().has_value(); }, 30000));
        QTest::qWait(500);

        // No numbers: the recogniser writes them as digits or as words.
        const QString next = QStringLiteral("Why did you stop after the first study?");
        m_speaker->speak(next);
        // Taken once speak() has returned. The recording is read from 250 ms later, which leaves
        // out the tail of the interrupted reply.
        const Clock::time_point overAt = Clock::now();
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 60000));

        // The second speak() reports true again with no false in between, so a listener never sees
        // a gap between the two texts.
        QCOMPARE(m_reported, (QStringList { "true", "true", "false" }));
        // The cancellation belongs to the reply, the finish to the new text.
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(finished.size(), 1);
        // From then on the new text is heard, and nothing more of the long reply.
        const QString heard = m_recogniser->recognise(m_monitor->heard(overAt + 250ms));
        qInfo("heard \"%s\"", qPrintable(heard));
        QVERIFY2(SpeechSamples::overlapShare(next, heard) >= 0.8, qPrintable(heard));
        // Words that occur in both texts are taken out, as hearing them says nothing about which
        // text was spoken. One chance match with the rest is tolerated.
        QStringList others = SpeechSamples::words(SpeechSamples::examinerReply);
        others.removeIf(
            [&](const QString &word) { return SpeechSamples::words(next).contains(word); });
        QVERIFY2(SpeechSamples::wordOverlap(others.join(u' '), heard) <= 1, qPrintable(heard));
    }

    // Text with nothing to say still ends, as spoken.
    void punctuationAloneEnds()
    {
        // The end must come as finished, not only as silence, for a caller that waits for the
        // signal.
        QSignalSpy finished(m_engine, &SpeechEngine::finished);
        m_speaker->speak("… ?");
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 30000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_reported, (QStringList { "true", "false" }));
    }

    void anUtteranceWaitsForTheVoiceToLoad()
    {
        // A second engine of its own, since the shared one has long been loaded. The speaker owns
        // it, so the pointer is valid as long as the speaker is.
        auto *engine = new PiperVoice(m_voice);
        Speaker speaker { std::unique_ptr<SpeechEngine>(engine) };
        // No events are handled between construction and this check: the constructor returns while
        // the voice is still loading.
        QCOMPARE(engine->state(), PiperVoice::State::loading);
        QCOMPARE(engine->status(), QString("Loading the Cori voice…"));
        QSignalSpy finished(engine, &SpeechEngine::finished);

        speaker.speak("Good morning.");
        // The utterance counts as speaking from the moment it is accepted, even before there is
        // any sound.
        QVERIFY(speaker.isSpeaking());
        QVERIFY(QTest::qWaitFor([&] { return !speaker.isSpeaking(); }, 60000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(engine->state(), PiperVoice::State::ready);
        QVERIFY(m_monitor->firstSound());
    }

    // A quit while the voice is loading or speaking ends at once, without a crash.
    void goesAwayWhileBusy_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("loading") << false;
        QTest::newRow("speaking") << true;
    }

    void goesAwayWhileBusy()
    {
        QFETCH(bool, loaded);
        // A separate speaker, so that destroying it leaves the shared one intact.
        auto speaker = std::make_unique<Speaker>(std::make_unique<PiperVoice>(m_voice));
        auto *engine = static_cast<PiperVoice *>(speaker->engine());
        if (loaded)
            QVERIFY(waitForState(*engine, PiperVoice::State::ready));
        // In the loading row the text is still waiting for the voice when the speaker is
        // destroyed.
        speaker->speak(SpeechSamples::examinerReply);
        if (loaded)
            QVERIFY(QTest::qWaitFor([&] { return m_monitor->firstSound().has_value(); }, 30000));
        QElapsedTimer clock;
        clock.start();
        const Clock::time_point goneAt = Clock::now();
        // Destroys the engine along with the speaker, so `engine` must not be used after this.
        speaker.reset();
        // At most the piece being made is waited for.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // Leaves time for sound that escaped the shutdown to reach the monitor.
        QTest::qWait(1000);
        const std::optional<Clock::time_point> last = m_monitor->lastSound();
        QVERIFY2(!last || msBetween(goneAt, *last) < 250,
            qPrintable(QStringLiteral("heard %1 ms after").arg(msBetween(goneAt, *last))));
    }

    void damagedVoiceFallsBackToFlite_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("model cut short") << "cut";
        QTest::newRow("folder missing") << "missing";
    }

    void damagedVoiceFallsBackToFlite()
    {
        QFETCH(QString, damage);
        // A failure rather than a skip: without flite the fallback would go untested unnoticed.
        if (!QTextToSpeech::availableEngines().contains("flite"))
            QFAIL("the flite engine of Qt TextToSpeech (qt6-speech-flite-plugin) is missing");
        QTemporaryDir dir;
        // In the "missing" row this folder is never created.
        const QString folder = dir.filePath("ready");
        if (damage == "cut") {
            const QDir ready(m_voice);
            QVERIFY(QDir().mkpath(folder));
            for (const QString &file : ready.entryList(QDir::Files))
                QVERIFY(QFile::link(ready.filePath(file), QDir(folder).filePath(file)));
            const QString model = QDir(folder).filePath("en_GB-cori-high.onnx");
            // The link is removed before the shortened copy is written, as writing through it
            // would damage the shared voice. The copy keeps the first 30 MiB.
            QVERIFY(QFile::remove(model));
            writeFile(model, readFile(ready.filePath("en_GB-cori-high.onnx")).left(30 << 20));
        }
        // The second argument creates the engine to fall back on, which lets the test choose
        // flite.
        auto *engine = new PiperVoice(
            folder, [] { return std::make_unique<QtSpeechEngine>(QStringLiteral("flite")); });
        Speaker speaker { std::unique_ptr<SpeechEngine>(engine) };
        QSignalSpy finished(engine, &SpeechEngine::finished);
        // Shares the callback from init(), so this speaker's reports end up in m_reported too.
        speaker.onSpeakingChanged = m_speaker->onSpeakingChanged;

        // Said while the voice is still being checked, then by flite.
        speaker.speak("the quick brown fox jumps over the lazy dog");
        QVERIFY(waitForState(*engine, PiperVoice::State::failed));
        // The status must cover the failure, what the user can do about it and who speaks now,
        // with the fallback's sentence at the end.
        QVERIFY2(engine->status().contains("could not be loaded")
                && engine->status().contains("download the voice again")
                && engine->status().endsWith("The examiner speaks with the system voice (flite)."),
            qPrintable(engine->status()));
        QVERIFY(engine->fallback());
        // After the fallback the engine must offer the other engine's voices, as its own cannot
        // speak.
        QCOMPARE(engine->voices(), engine->fallback()->voices());
        QVERIFY(QTest::qWaitFor([&] { return !speaker.isSpeaking(); }, 30000));
        // The text passes from one engine to the other, yet the listener sees one start and one
        // end.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        QVERIFY2(m_monitor->firstSound(), "flite was not heard");
    }

    void cleanupTestCase()
    {
        // m_speaker is null if initTestCase() failed early, and cleanup runs even then. The
        // callback is removed first so that nothing reported during destruction reaches this
        // object.
        if (m_speaker)
            m_speaker->onSpeakingChanged = nullptr;
        // Resetting the speaker destroys the engine behind m_engine. The monitor goes after it and
        // so records until the voice has stopped.
        m_speaker.reset();
        m_monitor.reset();
        QtSpeechEngine::releaseSharedEngines(2000ms);
    }

private:
    QString m_voice;
    std::unique_ptr<WhisperRecognizer> m_recogniser;
    std::unique_ptr<SoundMonitor> m_monitor;
    // Owned by m_speaker, so it is not deleted here.
    PiperVoice *m_engine = nullptr;
    std::unique_ptr<Speaker> m_speaker;
    // The speaking changes since init() as "true" and "false", in order, so that a test can
    // compare the whole sequence at once.
    QStringList m_reported;
    // When speaking last ended. init() does not reset it, so it has a meaning only after a "false"
    // in the same test.
    Clock::time_point m_silentAt;
};

KESTOVA_TEST_MAIN_QUICK_EXIT(TestPiperVoice)
#include "tst_pipervoice.moc"
