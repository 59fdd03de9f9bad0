#include "speechcommandgate.h"

#include <QTextToSpeech>
#include <QtTest>

// The gate between the speech output and its QTextToSpeech, driven by the engine's state
// changes. The QTextToSpeech has no engine, so that nothing is said: the test plays the engine's
// part by sending the state changes a real one sends.
class TestSpeechCommandGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After a failure while speaking the engine destroys its audio output and only then reports
    // ready: on a busy machine that can take long, and a command reaching it meanwhile crashes
    // it. A failure before any speech destroys nothing, and nothing follows it.
    void aFailureHoldsTheGateUntilTheEngineHasTakenItIn_data()
    {
        QTest::addColumn<bool>("speaking"); // the engine had begun to speak when it failed
        QTest::newRow("failure while speaking") << true;
        QTest::newRow("failure before speaking") << false;
    }
    void aFailureHoldsTheGateUntilTheEngineHasTakenItIn()
    {
        QFETCH(bool, speaking);
        QTextToSpeech tts(QStringLiteral("no-such-engine"));
        SpeechCommandGate *gate = SpeechCommandGate::of(&tts);
        QSignalSpy idle(gate, &SpeechCommandGate::idle);

        gate->say(QStringLiteral("What would you do differently next time?"));
        QVERIFY(!gate->isIdle());
        if (speaking)
            Q_EMIT tts.stateChanged(QTextToSpeech::Speaking);
        Q_EMIT tts.stateChanged(QTextToSpeech::Error);

        if (speaking) {
            // Well past the moment a failure without speech settles in.
            QTest::qWait(1000);
            QVERIFY(!gate->isIdle());
            QVERIFY(idle.isEmpty());
            Q_EMIT tts.stateChanged(QTextToSpeech::Ready);
            QVERIFY(gate->isIdle());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(gate->isIdle(), 10000);
        }
        QCOMPARE(idle.size(), 1);
    }

    // An answer long overdue lets the gate go idle, so that speech goes on; but the command is
    // still queued for the engine, which may not be destroyed until it has answered.
    void anUnansweredCommandKeepsTheEngineUnsettled_data()
    {
        QTest::addColumn<bool>("started"); // the engine reported speaking before the stop
        QTest::newRow("say never answered") << false;
        QTest::newRow("stop never answered") << true;
    }
    void anUnansweredCommandKeepsTheEngineUnsettled()
    {
        QFETCH(bool, started);
        QTextToSpeech tts(QStringLiteral("no-such-engine"));
        SpeechCommandGate *gate = SpeechCommandGate::of(&tts);
        QVERIFY(gate->isSettled());

        gate->say(QStringLiteral("What would you do differently next time?"));
        QVERIFY(!gate->isSettled());
        if (started)
            Q_EMIT tts.stateChanged(QTextToSpeech::Speaking);
        gate->stop();
        QTRY_VERIFY_WITH_TIMEOUT(gate->isIdle(), 30000);
        QVERIFY(!gate->isSettled());

        // The late answer: the engine is ready, nothing is queued for it any more.
        if (!started)
            Q_EMIT tts.stateChanged(QTextToSpeech::Speaking);
        QVERIFY(!gate->isSettled());
        Q_EMIT tts.stateChanged(QTextToSpeech::Ready);
        QVERIFY(gate->isSettled());
    }
};

QTEST_GUILESS_MAIN(TestSpeechCommandGate)
#include "tst_speechcommandgate.moc"
