#include "qtspeechengine.h"
#include "speaker.h"

#include <QElapsedTimer>
#include <QTextToSpeech>
#include <QtTest>

// Speech output where no sound server answers: the engine fails at once, and the speaker must
// report silence at once too, or the microphone would stay muted for the rest of the viva.
class TestSpeakerNoAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Before Qt Multimedia looks for audio devices.
        qputenv("PULSE_SERVER", "unix:/nonexistent/kestova-no-pulse");
        if (!QTextToSpeech::availableEngines().contains("flite"))
            QFAIL("the flite engine of Qt TextToSpeech (qt6-speech-flite-plugin) is missing");
    }

    void engineErrorReportsSilenceAtOnce()
    {
        Speaker speaker { std::make_unique<QtSpeechEngine>("flite") };
        QStringList reported;
        speaker.onSpeakingChanged
            = [&](bool on) { reported << (on ? QStringLiteral("true") : QStringLiteral("false")); };
        QElapsedTimer clock;
        clock.start();

        speaker.speak("the quick brown fox jumps over the lazy dog");
        QVERIFY(QTest::qWaitFor([&] { return !speaker.isSpeaking(); }, 3000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reported, (QStringList { "true", "false" }));

        // And again: a later utterance fails the same way.
        speaker.speak("second try");
        QVERIFY(QTest::qWaitFor([&] { return !speaker.isSpeaking(); }, 3000));
        QCOMPARE(reported, (QStringList { "true", "false", "true", "false" }));
    }

    void brokenEngineNeverClaimsToSpeak()
    {
        Speaker speaker { std::make_unique<QtSpeechEngine>("no-such-engine") };
        QStringList reported;
        speaker.onSpeakingChanged
            = [&](bool on) { reported << (on ? QStringLiteral("true") : QStringLiteral("false")); };

        speaker.speak("hello");
        QVERIFY(QTest::qWaitFor([&] { return !speaker.isSpeaking(); }, 1000));
        QCOMPARE(reported, (QStringList { "true", "false" }));
    }
};

QTEST_GUILESS_MAIN(TestSpeakerNoAudio)
#include "tst_speakernoaudio.moc"
