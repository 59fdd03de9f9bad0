/*
 * Checks the Qt speech engine with the real flite voice on a PulseAudio test server: first how an
 * engine is chosen, by environment, by argument or automatically, then what the Speaker on top of
 * it reports when speech ends, is stopped or is replaced. The speaking tests share one Speaker and
 * its engine, which init() makes before the first test and cleanupTestCase() releases after the
 * last. Reports from the callback gather in m_reported, emptied before each test.
 */
#include "qtspeechengine.h"
#include "quickexitmain.h"
#include "speaker.h"
#include "testservices.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextToSpeech>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Phrases that Qt 6.4's flite plugin plays into the test sound server (it fails some texts with
// "Audio streaming error." when its first chunk does not fit the sink's buffer).
const QString fox = QStringLiteral("the quick brown fox jumps over the lazy dog");
const QString question = QStringLiteral("What would you do differently next time?");

} // namespace

// The QTextToSpeech engine through the test sound server's null sink.
class TestQtSpeechEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("pulse"))
            QFAIL("needs the PulseAudio server of scripts/with-test-services");
        if (!QTextToSpeech::availableEngines().contains("flite"))
            QFAIL("the flite engine of Qt TextToSpeech (qt6-speech-flite-plugin) is missing");
    }

    // Runs after a failed test too, so an engine named in the environment does not reach the next
    // one. The callback must go because one test's refers to its own local variables, while the
    // speaker lives on.
    void cleanup()
    {
        qunsetenv("KESTOVA_TTS_ENGINE");
        if (m_speaker)
            m_speaker->onSpeakingChanged = nullptr;
    }

    void engineIsChosenByName()
    {
        qputenv("KESTOVA_TTS_ENGINE", "flite");
        QtSpeechEngine fromEnvironment;
        QCOMPARE(fromEnvironment.engineName(), QStringLiteral("flite"));
        const SpeechEngine::Voice slt { "slt", "en-US" };
        QVERIFY(fromEnvironment.voices().contains(slt));
        QCOMPARE(Speaker::preferredVoice(fromEnvironment).value_or(SpeechEngine::Voice {}), slt);

        // The environment now names a different engine, so this shows that the argument wins.
        qputenv("KESTOVA_TTS_ENGINE", "speechd");
        QtSpeechEngine byArgument("flite");
        QCOMPARE(byArgument.engineName(), QStringLiteral("flite"));
    }

    // speech-dispatcher as scripts/setup installs it has no output module: it accepts text and
    // never plays or finishes it. The automatic choice must not take it.
    void automaticChoiceSkipsASilentSpeechDispatcher()
    {
        if (!QTextToSpeech::availableEngines().contains("speechd"))
            QSKIP("the speech-dispatcher engine of Qt TextToSpeech is not installed");
        QProcess modules;
        modules.start("spd-say", { "--list-output-modules" });
        QVERIFY2(modules.waitForFinished(10000), "spd-say (speech-dispatcher) did not answer");
        const QStringList listed
            = QString::fromUtf8(modules.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The list starts with a heading line, so a single module already makes two lines and the
        // test is skipped.
        if (listed.size() > 1)
            QSKIP(qPrintable(
                "this speech-dispatcher has output modules: " + listed.mid(1).join(u' ')));

        QElapsedTimer probing;
        probing.start();
        QVERIFY(!QtSpeechEngine::playsThrough("speechd", 1500ms));
        QVERIFY2(probing.elapsed() < 2500, qPrintable(QString::number(probing.elapsed())));
        // A probe that said no to each engine would pass the checks above; flite shows that it can
        // also say yes.
        QVERIFY(QtSpeechEngine::playsThrough("flite"));

        qunsetenv("KESTOVA_TTS_ENGINE");
        QtSpeechEngine chosen;
        QCOMPARE(chosen.engineName(), QStringLiteral("flite"));
    }

    // The speaking tests share one engine: Qt 6.4's flite engine is fragile when engines come
    // and go while audio is winding down.
    void speakerReportsSilenceAfterTheEndAndTheRecheck()
    {
        QElapsedTimer clock;
        qint64 engineFinishedAt = -1;
        qint64 silentAt = -1;
        m_speaker->onSpeakingChanged = [&](bool on) {
            m_reported << (on ? QStringLiteral("true") : QStringLiteral("false"));
            if (!on)
                silentAt = clock.elapsed();
        };
        // Declared after the variables the lambda writes to, so destroyed before them: the
        // connection ends while they still exist. The engine itself outlives the test.
        QObject context;
        connect(m_engine, &SpeechEngine::finished, &context,
            [&] { engineFinishedAt = clock.elapsed(); });

        clock.start();
        m_speaker->speak(fox);
        QVERIFY(m_speaker->isSpeaking());
        QVERIFY(QTest::qWaitFor([&] { return silentAt >= 0; }, 15000));

        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        QVERIFY2(engineFinishedAt > 2000,
            qPrintable(QStringLiteral("played for %1 ms").arg(engineFinishedAt)));
        // For example, if the engine finishes at 2600 ms, silence may be reported at 2990 ms at
        // the earliest.
        QVERIFY2(silentAt - engineFinishedAt >= 390,
            qPrintable(
                QStringLiteral("silence %1 ms after the end").arg(silentAt - engineFinishedAt)));
        QVERIFY(!m_speaker->isSpeaking());
    }

    void stopCutsOffAtOnce()
    {
        QSignalSpy finished(m_engine, &SpeechEngine::finished);

        m_speaker->speak(fox);
        QTest::qWait(600);
        QVERIFY(m_engine->isSpeaking());
        m_speaker->stop();
        // The event loop has not run since stop(), so this report was made within the call.
        // Another false follows during the wait below, but finished() is not emitted for speech
        // that was cut off.
        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        QVERIFY(!m_engine->isSpeaking());
        QTest::qWait(1500);
        QCOMPARE(m_reported, (QStringList { "true", "false", "false" }));
        QVERIFY(finished.isEmpty());
    }

    void speakingOverSpeechKeepsSpeakingUntilTheNewEnd()
    {
        QElapsedTimer clock;
        m_speaker->speak(fox);
        QTest::qWait(600);
        clock.start();
        m_speaker->speak(question);
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 15000));

        // Two starts and one end: replacing a phrase must not report silence in between.
        QCOMPARE(m_reported, (QStringList { "true", "true", "false" }));
        // The question itself takes about two seconds.
        QVERIFY2(clock.elapsed() > 1800, qPrintable(QString::number(clock.elapsed())));
    }

    void init()
    {
        // Made once and kept for the later tests. The speaker owns the engine; m_engine only
        // borrows it and is valid as long as m_speaker is.
        if (!m_speaker) {
            m_engine = new QtSpeechEngine("flite");
            m_speaker = std::make_unique<Speaker>(std::unique_ptr<SpeechEngine>(m_engine));
        }
        m_reported.clear();
        m_speaker->onSpeakingChanged = [this](bool on) {
            m_reported << (on ? QStringLiteral("true") : QStringLiteral("false"));
        };
    }

    void cleanupTestCase()
    {
        if (m_speaker) {
            m_speaker->stop();
            QTest::qWait(300);
        }
        m_speaker.reset();
    }

private:
    QtSpeechEngine *m_engine = nullptr;
    std::unique_ptr<Speaker> m_speaker;
    QStringList m_reported;
};

KESTOVA_TEST_MAIN_QUICK_EXIT(TestQtSpeechEngine)
#include "tst_qtspeechengine.moc"
