/*
 * Plays real speech through flite into the test sound server and checks what QtSpeechEngine and
 * the Speaker above it report, and when; the splitting of text into pieces is checked without
 * audio. init() builds one engine and one Speaker before the first test that needs them, and the
 * speaking tests reuse the pair. Reports of the Speaker collect in m_reported, while state changes
 * of the shared QTextToSpeech tell what is really being played. Cut-offs that could bring the
 * process down run in a child program, judged by how it exits.
 */
#include "qtspeechengine.h"
#include "quickexitmain.h"
#include "speaker.h"
#include "speechcommandgate.h"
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
// A reaction and a question of about forty seconds, as the examiner speaks them: far longer
// than flite plays in one go through the sound server.
const QString longReply = QStringLiteral(
    "That is a thoughtful account of how you chose the sample, and I appreciate that you were "
    "candid about the limits of recruiting through a single clinic. You mentioned that the "
    "response rate fell in the second wave, which matters for how far the findings can be "
    "generalised. Let me press you on that point a little, because the examiners will want to "
    "see that you understand the consequences for the argument in your final chapter, where you "
    "make fairly strong claims about practice across the whole region, about the training of "
    "staff, and about the way that referrals are handled. Could you walk me through what you did "
    "to check whether the people who dropped out differed from those who stayed? And how did "
    "that shape the conclusions you draw? Please be specific.");

// The shared QTextToSpeech the engines speak through: its own state changes show whether any
// audio is still being played.
QTextToSpeech *sharedTextToSpeech()
{
    // The search covers direct children of the application object only and gives null when there
    // is none, so each caller verifies the pointer first.
    return QCoreApplication::instance()->findChild<QTextToSpeech *>(
        QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// The QTextToSpeech engine through the test sound server's null sink.
class TestQtSpeechEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a machine without the server or
        // the plugin shows a failed run and not a pass in which nothing was played.
        if (!testServiceUp("pulse"))
            QFAIL("needs the PulseAudio server of scripts/with-test-services");
        if (!QTextToSpeech::availableEngines().contains("flite"))
            QFAIL("the flite engine of Qt TextToSpeech (qt6-speech-flite-plugin) is missing");
    }

    // Runs after each test function and each data row, failed ones included.
    void cleanup()
    {
        // An engine name left in the environment would steer the automatic choice in a later test.
        qunsetenv("KESTOVA_TTS_ENGINE");
        // The Speaker outlives the test function, and a callback set there may refer to its local
        // variables, so it must not stay attached.
        if (m_speaker)
            m_speaker->onSpeakingChanged = nullptr;
    }

    void engineIsChosenByName()
    {
        // With no constructor argument the engine takes its name from the environment.
        qputenv("KESTOVA_TTS_ENGINE", "flite");
        QtSpeechEngine fromEnvironment;
        QCOMPARE(fromEnvironment.engineName(), QStringLiteral("flite"));
        const SpeechEngine::Voice slt { "slt", "en-US" };
        QVERIFY(fromEnvironment.voices().contains(slt));
        // value_or turns "no voice" into an empty Voice, so a missing preference shows up as a
        // failed comparison and an empty optional is never dereferenced.
        QCOMPARE(Speaker::preferredVoice(fromEnvironment).value_or(SpeechEngine::Voice {}), slt);

        // The two names differ on purpose: getting flite shows that the argument wins over the
        // environment.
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
        // The first line counts as a heading: one line means no modules, while three lines would
        // name two modules and skip the test.
        if (listed.size() > 1)
            QSKIP(qPrintable(
                "this speech-dispatcher has output modules: " + listed.mid(1).join(u' ')));

        // The probe may take 1500 ms to give up; the bound of 2500 ms leaves one second for
        // setting it up and tearing it down.
        QElapsedTimer probing;
        probing.start();
        QVERIFY(!QtSpeechEngine::playsThrough("speechd", 1500ms));
        QVERIFY2(probing.elapsed() < 2500, qPrintable(QString::number(probing.elapsed())));
        // The counter-check: flite does play through the same server, so the refusal above is not
        // due to missing sound.
        QVERIFY(QtSpeechEngine::playsThrough("flite"));

        // Without the variable and without an argument the constructor has to choose for itself.
        qunsetenv("KESTOVA_TTS_ENGINE");
        QtSpeechEngine chosen;
        QCOMPARE(chosen.engineName(), QStringLiteral("flite"));
    }

    // Abbreviations, initials, decimals and a full stop before lower case do not end a sentence.
    void pieces_data()
    {
        // The limit counts characters, and each row streams its values in the order of these three
        // columns.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty") << QString() << 40 << QStringList {};
        QTest::newRow("blank") << " \n\t " << 40 << QStringList {};
        // The first two sentences make 25 characters together; the third would bring them to 25 +
        // 1 + 22 = 48, over the limit of 40.
        QTest::newRow("sentences packed up to the limit")
            << "Thank you. That is clear. Why did you choose it?" << 40
            << QStringList { "Thank you. That is clear.", "Why did you choose it?" };
        // The closing quote belongs to the first piece, which is then exactly 20 characters long.
        // The other two sentences would need 8 + 1 + 12 = 21 and so stay apart.
        QTest::newRow("question and exclamation marks, closing quotes")
            << "You said \"it works!\" Does it? Show me how." << 20
            << QStringList { "You said \"it works!\"", "Does it?", "Show me how." };
        // The second sentence has 13 characters, one too many, and is split between words.
        QTest::newRow("ellipsis") << "Well... Let me think." << 12
                                  << QStringList { "Well...", "Let me", "think." };
        QTest::newRow("line breaks, white space collapsed")
            << "  First   aim \n\n Second aim  " << 12 << QStringList { "First aim", "Second aim" };
        // Commas stand at characters 23 and 37 of the first 40; the later one is used, and it
        // stays with the piece before it.
        QTest::newRow("over-long sentence at its last comma")
            << "We sampled two clinics, then a third, and finally the hospital wards." << 40
            << QStringList { "We sampled two clinics, then a third,",
                   "and finally the hospital wards." };
        // The next word would still fit, at 35 + 4 = 39 characters, so it is the semicolon that
        // decides the cut and not the limit.
        QTest::newRow("over-long sentence at a dash or semicolon")
            << "Two clinics took part - both urban; the wards came later in the year." << 40
            << QStringList { "Two clinics took part - both urban;",
                   "the wards came later in the year." };
        // Cutting at the comma would leave a piece of 4 characters. The piece is filled with whole
        // words instead, here up to 40 exactly.
        QTest::newRow("comma too early: between words")
            << "Yes, we sampled the staff of two clinics over three years." << 40
            << QStringList { "Yes, we sampled the staff of two clinics", "over three years." };
        QTest::newRow("no punctuation")
            << "we sampled the staff of two clinics over three years and then the wards" << 40
            << QStringList { "we sampled the staff of two clinics over",
                   "three years and then the wards" };
        // Only a word that cannot fit by itself is cut inside: 50 letters become 40 and 10, and
        // none of them are used to fill up the piece before.
        QTest::newRow("one word longer than the limit")
            << "Visit " + QString(50, u'x') << 40
            << QStringList { "Visit", QString(40, u'x'), QString(10, u'x') };
        // The first sentence has 65 characters and passes whole under 66; the second, with its
        // space, would make 80.
        QTest::newRow("abbreviations")
            << "Some designs, e.g. the one used by Dr. Smith, collect data twice. Others do not."
            << 66
            << QStringList { "Some designs, e.g. the one used by Dr. Smith, collect data twice.",
                   "Others do not." };
        // The limit is the exact length of the first sentence, 26 here and 41 in the next row, so
        // a piece as long as the limit must be accepted.
        QTest::newRow("initials and decimals")
            << "J. S. Mill took 3.5 hours. It held." << 26
            << QStringList { "J. S. Mill took 3.5 hours.", "It held." };
        QTest::newRow("full stop before lower case")
            << "See the notes in para. two of the thesis. Then we talk." << 41
            << QStringList { "See the notes in para. two of the thesis.", "Then we talk." };
    }

    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, pieces);
        QCOMPARE(QtSpeechEngine::pieces(text, limit), pieces);
    }

    void longTextIsSaidInPiecesWellUnderTheLimit()
    {
        // No limit is passed, so this uses the default one that the engine declares.
        const QStringList pieces = QtSpeechEngine::pieces(longReply);
        QVERIFY(pieces.size() > 5);
        for (const QString &piece : pieces)
            QVERIFY2(piece.size() <= QtSpeechEngine::maxPieceLength, qPrintable(piece));
        // Joining with single spaces must give back the text, so nothing is lost, doubled or
        // reordered. This works only while no single word is cut, as a cut word would gain a
        // space.
        QCOMPARE(pieces.join(u' '), longReply.simplified());
    }

    // The speaking tests share one engine: Qt 6.4's flite engine is fragile when engines come
    // and go while audio is winding down.
    void speakerReportsSilenceAfterTheEndAndTheRecheck()
    {
        QElapsedTimer clock;
        // Both times start at -1 for "not yet", since 0 is a possible reading of the clock.
        qint64 engineFinishedAt = -1;
        qint64 silentAt = -1;
        // Replaces the recorder set by init(), so it has to go on filling m_reported itself.
        m_speaker->onSpeakingChanged = [&](bool on) {
            m_reported << (on ? QStringLiteral("true") : QStringLiteral("false"));
            if (!on)
                silentAt = clock.elapsed();
        };
        // The shared engine lives on after this function. The connection ends with this object,
        // which is declared after the variables the lambda refers to and so is destroyed before
        // them.
        QObject context;
        connect(m_engine, &SpeechEngine::finished, &context,
            [&] { engineFinishedAt = clock.elapsed(); });

        // Started before speak(), because the callbacks read this clock.
        clock.start();
        m_speaker->speak(fox);
        QVERIFY(m_speaker->isSpeaking());
        QVERIFY(QTest::qWaitFor([&] { return silentAt >= 0; }, 15000));

        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        // An utterance that failed or was dropped would end almost at once; more than two seconds
        // shows that it played in real time.
        QVERIFY2(engineFinishedAt > 2000,
            qPrintable(QStringLiteral("played for %1 ms").arg(engineFinishedAt)));
        // The Speaker waits 400 ms by default before it believes the end; 10 ms are allowed for
        // timer tolerance and rounding. An end at 2900 ms must not be reported as silence before
        // 3290 ms.
        QVERIFY2(silentAt - engineFinishedAt >= 390,
            qPrintable(
                QStringLiteral("silence %1 ms after the end").arg(silentAt - engineFinishedAt)));
        QVERIFY(!m_speaker->isSpeaking());
    }

    void stopCutsOffAtOnce()
    {
        QTextToSpeech *tts = sharedTextToSpeech();
        QVERIFY(tts);
        QSignalSpy finished(m_engine, &SpeechEngine::finished);

        m_speaker->speak(fox);
        // Waits for real playback, so that the stop cuts off sound and not a request still on its
        // way.
        QVERIFY(QTest::qWaitFor([&] { return tts->state() == QTextToSpeech::Speaking; }, 15000));
        QVERIFY(m_engine->isSpeaking());
        m_speaker->stop();
        // No events are processed between stop() and this check, so the silence has to be reported
        // from within the call.
        QCOMPARE(m_reported, (QStringList { "true", "false" }));
        QVERIFY(!m_engine->isSpeaking());
        // Once the engine has taken the stop in and is ready again, the cut-off utterance has
        // nothing more to report: its cancellation, and no end.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return tts->state() == QTextToSpeech::Ready && SpeechCommandGate::of(tts)->isIdle();
            },
            15000));
        // The second "false" is the report of the cancellation, which arrives later through the
        // event loop.
        QTRY_COMPARE_WITH_TIMEOUT(m_reported, (QStringList { "true", "false", "false" }), 5000);
        QVERIFY(finished.isEmpty());
    }

    void speakingOverSpeechKeepsSpeakingUntilTheNewEnd()
    {
        QTextToSpeech *tts = sharedTextToSpeech();
        QVERIFY(tts);
        QElapsedTimer clock;
        m_speaker->speak(fox);
        QVERIFY(QTest::qWaitFor([&] { return tts->state() == QTextToSpeech::Speaking; }, 15000));
        // Timed from the new utterance, so the part of the old one already played does not count.
        clock.start();
        m_speaker->speak(question);
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 15000));

        // No "false" may come between the two utterances, or the microphone would open while the
        // second is read.
        QCOMPARE(m_reported, (QStringList { "true", "true", "false" }));
        // The question itself takes about two seconds.
        QVERIFY2(clock.elapsed() > 1800, qPrintable(QString::number(clock.elapsed())));
    }

    // flite fails an utterance of more than about fourteen seconds with "Audio streaming error."
    // soon after it starts: a long text is spoken in pieces, as one utterance.
    void longTextPlaysThroughToItsEnd()
    {
        QElapsedTimer clock;
        qint64 finishedAt = -1;
        bool silentBeforeTheEnd = false;
        QSignalSpy cancelled(m_engine, &SpeechEngine::cancelled);
        QObject context;
        // Keeps the first end only, so an end reported after an early piece would show as too
        // short a time below.
        connect(m_engine, &SpeechEngine::finished, &context, [&] {
            if (finishedAt < 0)
                finishedAt = clock.elapsed();
        });
        QTimer sampler;
        // A gap between two pieces need not come with a signal, so both objects are polled; until
        // the end, each must say that it is speaking.
        connect(&sampler, &QTimer::timeout, &context, [&] {
            if (finishedAt < 0 && !(m_engine->isSpeaking() && m_speaker->isSpeaking()))
                silentBeforeTheEnd = true;
        });
        QTextToSpeech *tts = sharedTextToSpeech();
        QVERIFY(tts);
        // Counts how often the engine begins to play, which happens at least once for each piece.
        int said = 0;
        connect(tts, &QTextToSpeech::stateChanged, &context,
            [&](QTextToSpeech::State state) { said += state == QTextToSpeech::Speaking; });

        clock.start();
        m_speaker->speak(longReply);
        // Started after speak(), so the first sample cannot fall before the speech.
        sampler.start(10);
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 120000));
        sampler.stop();

        QVERIFY2(cancelled.isEmpty(), qPrintable(m_engine->errorString()));
        QVERIFY2(
            finishedAt > 30000, qPrintable(QStringLiteral("played for %1 ms").arg(finishedAt)));
        QVERIFY(!silentBeforeTheEnd);
        // A minimum and not an exact count, as the state may change to Speaking more often than
        // there are pieces.
        QVERIFY2(
            said >= QtSpeechEngine::pieces(longReply).size(), qPrintable(QString::number(said)));
        QVERIFY(!m_engine->isSpeaking());
        QCOMPARE(m_reported, (QStringList { "true", "false" }));
    }

    // A stop, or a new utterance, in the middle of a long text ends the rest of it at once.
    void cuttingOffALongTextEndsItsRest_data()
    {
        QTest::addColumn<bool>("speakOver");
        QTest::newRow("stop") << false;
        QTest::newRow("speak over it") << true;
    }

    void cuttingOffALongTextEndsItsRest()
    {
        QTextToSpeech *tts = sharedTextToSpeech();
        QVERIFY(tts);
        QSignalSpy finished(m_engine, &SpeechEngine::finished);
        QSignalSpy cancelled(m_engine, &SpeechEngine::cancelled);
        int said = 0;
        QObject context;
        connect(tts, &QTextToSpeech::stateChanged, &context,
            [&](QTextToSpeech::State state) { said += state == QTextToSpeech::Speaking; });

        m_speaker->speak(longReply);
        // Past the first piece: the second one is being said.
        QVERIFY(QTest::qWaitFor([&] { return said >= 2; }, 30000));
        QVERIFY(m_engine->isSpeaking());
        QVERIFY(finished.isEmpty());
        QFETCH(bool, speakOver);
        QElapsedTimer clock;
        clock.start();
        if (speakOver) {
            m_speaker->speak(question);
        } else {
            m_speaker->stop();
            QVERIFY(!m_engine->isSpeaking());
            // Checks the QTextToSpeech itself: the sound has to end soon, and not just the report
            // of it.
            QVERIFY(QTest::qWaitFor([&] { return tts->state() == QTextToSpeech::Ready; }, 1500));
            m_speaker->speak(question);
        }
        // No end had been reported before the cut, so the first one to arrive belongs to the
        // question.
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 15000));
        // The question itself takes about two seconds; nothing of the long text follows it.
        QVERIFY2(clock.elapsed() > 1800 && clock.elapsed() < 6000,
            qPrintable(QString::number(clock.elapsed())));
        // The long text counts as one utterance however many pieces it has, so cutting it off
        // gives one cancellation.
        QCOMPARE(cancelled.size(), 1);
        // Created after the end of the question: a leftover piece of the long text would change
        // the state within the next 1.5 seconds.
        QSignalSpy states(tts, &QTextToSpeech::stateChanged);
        QTest::qWait(1500);
        QVERIFY(states.isEmpty());
        QCOMPARE(finished.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !m_speaker->isSpeaking(); }, 2000));
        // After a stop, the second "false" is the late cancellation. When spoken over, the
        // cancellation adds nothing, because the question is already playing.
        QCOMPARE(m_reported,
            speakOver ? (QStringList { "true", "true", "false" })
                      : (QStringList { "true", "false", "false", "true", "false" }));
    }

    // Qt 6.4's flite engine crashes when a stop or a new utterance reaches it while it destroys
    // the audio output of the one before. In a child process, so that a crash is its exit status.
    void cuttingSpeechOffEarlyDoesNotCrash_data()
    {
        // The first argument names what the child does and the rest are delays in milliseconds.
        // The first three rows try the five delays in one process; quitting ends the process, so
        // it takes a row for each delay.
        QTest::addColumn<QStringList>("arguments");
        const QStringList delays { "0", "20", "50", "100", "200" };
        QTest::newRow("stop, speak again at once") << (QStringList { "stop" } + delays);
        QTest::newRow("stop, speak again 20 ms later") << (QStringList { "stopgap" } + delays);
        QTest::newRow("speak over speech") << (QStringList { "over" } + delays);
        for (const QString &delay : delays)
            QTest::addRow("quit %s ms in", qPrintable(delay)) << QStringList { "quit", delay };
    }

    void cuttingSpeechOffEarlyDoesNotCrash()
    {
        QFETCH(QStringList, arguments);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(SPEECH_STOP_CHILD), arguments);
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(90000), "the child did not finish");
        const QByteArray output = child.readAllStandardOutput();
        // Checked before the exit code, which means something only after a normal exit.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit,
            qPrintable(QStringLiteral("crashed: ") + QString::fromUtf8(output)));
        // 1: the utterance after it all did not play through.
        QVERIFY2(child.exitCode() == 0,
            qPrintable(QStringLiteral("exit code %1: %2")
                           .arg(child.exitCode())
                           .arg(QString::fromUtf8(output))));
    }

    // Runs before each test function and data row, after initTestCase() has made sure that flite
    // is there.
    void init()
    {
        if (!m_speaker) {
            m_engine = new QtSpeechEngine("flite");
            // The Speaker takes ownership; m_engine stays as a plain pointer for spies and state
            // checks.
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
            // The wait runs the event loop, so the engine can take in the stop before it is
            // destroyed.
            m_speaker->stop();
            QTest::qWait(300);
        }
        m_speaker.reset();
    }

private:
    // Owned by m_speaker and not to be used once that has been reset.
    QtSpeechEngine *m_engine = nullptr;
    std::unique_ptr<Speaker> m_speaker;
    QStringList m_reported;
};

KESTOVA_TEST_MAIN_QUICK_EXIT(TestQtSpeechEngine)
#include "tst_qtspeechengine.moc"
