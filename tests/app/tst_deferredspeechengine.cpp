// The speaker's engine made only when something needs it: speaking, the voices; stopping and
// asking whether it speaks leave it unmade; its reports reach the speaker either way.

#include "deferredspeechengine.h"
#include "fakespeechengine.h"
#include "speaker.h"

#include <QSignalSpy>
#include <QtTest>

// Counts how often the factory runs and keeps a pointer to the engine it makes, so a test can tell
// both when the engine came into being and what it was asked to do.
class TestDeferredSpeechEngine : public QObject
{
    Q_OBJECT

    int m_made = 0;
    // Not owned: valid only while the engine handed out by the factory lives.
    FakeSpeechEngine *m_fake = nullptr;

    std::unique_ptr<DeferredSpeechEngine> deferred()
    {
        m_made = 0;
        m_fake = nullptr;
        return std::make_unique<DeferredSpeechEngine>([this] {
            ++m_made;
            auto engine = std::make_unique<FakeSpeechEngine>();
            engine->installed = { { "Kate", "en-GB", SpeechEngine::Quality::Enhanced } };
            // Taken before the move below, which leaves `engine` null.
            m_fake = engine.get();
            return std::unique_ptr<SpeechEngine>(std::move(engine));
        });
    }

private Q_SLOTS:
    void madeOnlyWhenNeeded()
    {
        const auto engine = deferred();
        // These two calls must come before voices(), which makes the engine and would hide a count
        // they had raised.
        engine->stopSpeaking();
        QVERIFY(!engine->isSpeaking());
        QCOMPARE(m_made, 0);
        QCOMPARE(engine->voices().size(), 1);
        QCOMPARE(m_made, 1);
        engine->load();
        engine->speak(1, {});
        QCOMPARE(m_made, 1);
        QVERIFY(engine->isSpeaking());
    }

    void loadMakesItOnce()
    {
        const auto engine = deferred();
        engine->load();
        QVERIFY(engine->isLoaded());
        engine->load();
        QCOMPARE(m_made, 1);
    }

    // Through the speaker as the application uses it: it speaks and reports silence.
    void reportsReachTheSpeaker()
    {
        Speaker speaker(deferred());
        speaker.setFinishRecheck(std::chrono::milliseconds(0));
        QSignalSpy speaking(&speaker, &Speaker::isSpeakingChanged);
        speaker.speak("What was your baseline?");
        QCOMPARE(m_made, 1);
        QVERIFY(m_fake && m_fake->spoken.size() == 1);
        QCOMPARE(m_fake->spoken.first().voice->name, QString("Kate"));
        QVERIFY(speaker.isSpeaking());
        m_fake->finish();
        // Polled, so the speaker may fall silent in a later pass of the event loop.
        QTRY_VERIFY(!speaker.isSpeaking());
        // One change to speaking and one back to silence.
        QCOMPARE(speaking.size(), 2);

        speaker.speak("And the users?");
        speaker.stop();
        QVERIFY(!speaker.isSpeaking());
        // Only stop() cuts speech off; the first question ended through finish() and does not
        // count.
        QCOMPARE(m_fake->cutOffs, 1);
    }
};

QTEST_GUILESS_MAIN(TestDeferredSpeechEngine)
#include "tst_deferredspeechengine.moc"
