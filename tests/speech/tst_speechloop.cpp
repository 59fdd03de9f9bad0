/*
 * Plays spoken sentences into the sound server and listens to them with the transcriber, once with
 * the microphone muted during speech and once without. The speaker's change callback drives the
 * mute, and recognised texts collect in a list that each test clears first. Both tests share one
 * transcriber session, opened before the first and stopped after the last.
 */
#include "awaittask.h"
#include "qtspeechengine.h"
#include "quickexitmain.h"
#include "speaker.h"
#include "speechsamples.h"
#include "testservices.h"
#include "transcriber.h"

#include <QTextToSpeech>
#include <QtTest>

using namespace std::chrono_literals;

// The whole loop through the sound server: the speaker (flite) plays into the null sink while
// the transcriber listens to its monitor, the default source under scripts/with-test-services.
class TestSpeechLoop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("pulse"))
            QFAIL("needs the PulseAudio server of scripts/with-test-services");
        if (!QTextToSpeech::availableEngines().contains("flite"))
            QFAIL("the flite engine of Qt TextToSpeech (qt6-speech-flite-plugin) is missing");

        m_speaker = std::make_unique<Speaker>(std::make_unique<QtSpeechEngine>("flite"));
        m_speaker->onSpeakingChanged = [this](bool speaking) {
            // The flag is read at each change of speech, so a test must set it before it speaks.
            if (m_muteWhileSpeaking)
                m_transcriber.setMuted(speaking);
        };
        m_transcriber.onFinal = [this](double, double, const QString &text) { m_heard << text; };
        connect(&m_transcriber, &Transcriber::levelChanged, this, [this](float level) {
            // Keeps the loudest level seen under the mute, as proof that sound arrived although
            // nothing was transcribed.
            if (m_transcriber.muted())
                m_levelWhileMuted = std::max(m_levelWhileMuted, level);
        });
        m_transcriber.setStopWait(0ms);

        const TaskOutcome<void> started
            = awaitTask(m_transcriber.start("en-GB", {}, Transcriber::Clock::now()));
        QVERIFY2(started.ok(), qPrintable(started.error));
        QCOMPARE(m_transcriber.status(), QStringLiteral("Listening (en-US)"));
        // Let the capture settle before anything is said.
        QTest::qWait(1000);
    }

    void cleanupTestCase() { awaitTask(m_transcriber.stop()); }

    void examinerIsNotTranscribedWhileMuted()
    {
        m_muteWhileSpeaking = true;
        m_heard.clear();

        QVERIFY(speak({ m_sentences.front() }));
        // Flushed before the texts are read, so that a late final is not missed.
        QVERIFY(awaitTask(m_transcriber.flush()).ok());

        // Without this check a dead audio path would pass the next one, since silence yields no
        // words either.
        QVERIFY2(m_levelWhileMuted > 0.05, "the examiner's voice reached the microphone");
        QVERIFY2(SpeechSamples::wordOverlap(m_sentences.front(), m_heard.join(u' ')) == 0,
            qPrintable(m_heard.join(" | ")));
        // The mute must be lifted once the speaker reports silence.
        QVERIFY(!m_transcriber.muted());
    }

    void examinerIsTranscribedWithoutTheMute()
    {
        m_muteWhileSpeaking = false;
        m_heard.clear();

        QVERIFY(speak(m_sentences));
        QVERIFY(awaitTask(m_transcriber.flush()).ok());

        const QString said = m_sentences.join(u' ');
        const int words = int(SpeechSamples::words(said).size());
        const int heard = SpeechSamples::wordOverlap(said, m_heard.join(u' '));
        qInfo("heard %d of %d words: %s", heard, words, qPrintable(m_heard.join(" | ")));
        // Integer arithmetic rounds the limit down: of 16 words, 16 * 7 / 10 asks for 11.
        QVERIFY2(heard >= words * 7 / 10, qPrintable(m_heard.join(" | ")));
    }

private:
    // Speaks each sentence in turn, waiting for the speaker to report silence.
    bool speak(const QStringList &sentences)
    {
        for (const QString &sentence : sentences) {
            m_speaker->speak(sentence);
            // A speaker that never falls silent ends the helper with false after 15 seconds, not
            // with a hung test.
            if (!QTest::qWaitFor([this] { return !m_speaker->isSpeaking(); }, 15000))
                return false;
            QTest::qWait(300);
        }
        return true;
    }

    const QStringList m_sentences { "the quick brown fox jumps over the lazy dog",
        "What would you do differently next time?" };
    Transcriber m_transcriber;
    // Declared after m_transcriber and so destroyed before it, because its callback calls the
    // transcriber.
    std::unique_ptr<Speaker> m_speaker;
    bool m_muteWhileSpeaking = true;
    float m_levelWhileMuted = 0;
    QStringList m_heard;
};

KESTOVA_TEST_MAIN_QUICK_EXIT(TestSpeechLoop)
#include "tst_speechloop.moc"
