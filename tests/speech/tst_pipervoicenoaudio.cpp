#include "neuralmodel.h"
#include "pipervoice.h"
#include "speaker.h"

#include <QElapsedTimer>
#include <QtTest>

// The Cori voice where no sound server answers: every utterance fails at once and the speaker
// reports silence at once too, or the microphone would stay muted for the rest of the viva.
class TestPiperVoiceNoAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Before GStreamer looks for the sound server.
        qputenv("PULSE_SERVER", "unix:/nonexistent/kestova-no-pulse");
        try {
            m_voice = NeuralModel::preparedVoice();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void unplayableSpeechReportsSilenceAtOnce_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("while the voice loads") << false;
        QTest::newRow("once it has loaded") << true;
    }

    void unplayableSpeechReportsSilenceAtOnce()
    {
        QFETCH(bool, loaded);
        auto *engine = new PiperVoice(m_voice);
        Speaker speaker { std::unique_ptr<SpeechEngine>(engine) };
        if (loaded)
            QVERIFY(QTest::qWaitFor(
                [&] { return engine->state() == PiperVoice::State::ready; }, 60000));
        QStringList reported;
        speaker.onSpeakingChanged
            = [&](bool on) { reported << (on ? QStringLiteral("true") : QStringLiteral("false")); };
        QSignalSpy cancelled(engine, &SpeechEngine::cancelled);
        QStringList failures;
        speaker.onFailure = [&](const QString &reason) { failures << reason; };

        for (const QString &text : { QStringLiteral("What would you do differently next time?"),
                 QStringLiteral("And why?") }) {
            QElapsedTimer clock;
            clock.start();
            speaker.speak(text);
            QVERIFY(QTest::qWaitFor([&] { return !speaker.isSpeaking(); }, 5000));
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        }
        QCOMPARE(reported, (QStringList { "true", "false", "true", "false" }));
        QCOMPARE(cancelled.size(), 2);
        // The viva says why the question was not heard.
        QCOMPARE(failures.size(), 2);
        QVERIFY2(failures.front().contains("connect"), qPrintable(failures.front()));
        QVERIFY(!engine->isSpeaking());
    }

private:
    QString m_voice;
};

QTEST_GUILESS_MAIN(TestPiperVoiceNoAudio)
#include "tst_pipervoicenoaudio.moc"
