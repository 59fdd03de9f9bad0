/*
 * Checks the Speaker against a fake engine that plays nothing, so ends, failures and cut-offs come
 * exactly when a test asks for them. The state tests run short scripts against a Speaker and
 * compare the callbacks, the final state and what the engine was told to do. Reports from the
 * engine arrive through the event loop, so the tests let it run before they look at late effects.
 * The other tests cover the utterance handed to the engine, the exchange of one engine for another
 * and the choice of voice.
 */
#include "fakespeechengine.h"
#include "speaker.h"

#include <QtTest>

using namespace std::chrono_literals;
using Voice = SpeechEngine::Voice;
using Quality = SpeechEngine::Quality;

namespace {

// "name:language:quality" entries separated by commas; quality is default, enhanced or premium.
QList<Voice> voices(const QString &list)
{
    // An empty list gives no voices. parts.value() returns an empty string for a missing field,
    // and a quality that is not recognised counts as default, so a misspelt one does not fail
    // here.
    QList<Voice> result;
    for (const QString &entry : list.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':');
        const QString quality = parts.value(2);
        result.append({ parts.value(0), parts.value(1),
            quality == "premium"        ? Quality::Premium
                : quality == "enhanced" ? Quality::Enhanced
                                        : Quality::Default });
    }
    return result;
}

} // namespace

class TestSpeaker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A script of steps separated by ";": "speak:TEXT", "stop", "finish" (the engine has played
    // the utterance), "fail" (the engine cannot play it), "settle" (queued reports arrive),
    // "wait:MS", "speaking:true|false" (isSpeaking at that moment).
    void states_data()
    {
        // "callbacks" holds the reported values joined by commas, empty for none; "speaking" is
        // the state after the last step.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("callbacks");
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<int>("utterances");
        QTest::addColumn<int>("cutOffs");

        QTest::newRow("blank text does nothing") << "speak: \n\t ;settle"
                                                 << "" << false << 0 << 0;
        QTest::newRow("blank text leaves playback alone") << "speak:Hello;speak:  \n;settle"
                                                          << "true" << true << 1 << 0;
        // Nothing is playing, so the engine counts no cut-off, yet the caller still gets its
        // "false".
        QTest::newRow("stop while idle still reports silence") << "stop;settle"
                                                               << "false" << false << 0 << 0;
        // The first "false" comes from stop() itself, the second from the engine's queued report
        // during "settle".
        QTest::newRow("stop cuts off, its cancel report repeats silence")
            << "speak:Hello;stop;speaking:false;settle"
            << "true,false,false" << false << 1 << 1;
        // The report that One was cut off arrives while Two plays and must not be taken for
        // silence.
        QTest::newRow("speak over speak stays speaking")
            << "speak:One;speak:Two;settle;speaking:true"
            << "true,true" << true << 2 << 1;
        // 20 ms after the end the Speaker still counts as speaking; the 400 ms wait then passes
        // the re-check at 200 ms.
        QTest::newRow("speak over speak, then the second finishes")
            << "speak:One;speak:Two;settle;finish;settle;speaking:true;wait:400"
            << "true,true,false" << false << 2 << 1;
        // The late report on One comes after Two has begun, so there is one "false" here and not
        // two.
        QTest::newRow("stop then speak again") << "speak:One;stop;speak:Two;settle"
                                               << "true,false,true" << true << 2 << 1;
        QTest::newRow("finish reports silence after the re-check")
            << "speak:One;finish;settle;speaking:true;wait:400;speaking:false"
            << "true,false" << false << 1 << 0;
        // Two starts about 20 ms into the 200 ms re-check. The wait goes past the moment when the
        // check was due, and no "false" may appear.
        QTest::newRow("speaking again within the re-check keeps speaking")
            << "speak:One;finish;settle;speak:Two;wait:400"
            << "true,true" << true << 2 << 0;
        // The script settles for only 20 ms, so a failure that waited for the re-check would still
        // show as speaking.
        QTest::newRow("engine error reports silence at once")
            << "speak:One;fail;settle;speaking:false"
            << "true,false" << false << 1 << 0;
    }
    void states()
    {
        QFETCH(QString, script);
        QFETCH(QString, callbacks);
        QFETCH(bool, speaking);
        QFETCH(int, utterances);
        QFETCH(int, cutOffs);
        // The Speaker owns the engine; this pointer is kept to drive it and is valid as long as
        // the Speaker keeps it.
        auto *engine = new FakeSpeechEngine;
        Speaker speaker { std::unique_ptr<SpeechEngine>(engine) };
        // Has to lie well between the 20 ms of "settle" and the 400 ms of the "wait" steps, or the
        // rows about the re-check lose their meaning.
        speaker.setFinishRecheck(200ms);
        QStringList reported;
        speaker.onSpeakingChanged
            = [&](bool on) { reported << (on ? QStringLiteral("true") : QStringLiteral("false")); };
        QSignalSpy changed(&speaker, &Speaker::isSpeakingChanged);

        // Spoken text in a script cannot contain a semicolon, but it may contain colons, since the
        // argument is everything after the first one.
        for (const QString &step : script.split(u';')) {
            const QString verb = step.section(u':', 0, 0);
            const QString argument = step.section(u':', 1);
            if (verb == "speak")
                speaker.speak(argument);
            else if (verb == "stop")
                speaker.stop();
            else if (verb == "finish")
                engine->finish();
            else if (verb == "fail")
                engine->fail();
            else if (verb == "settle")
                QTest::qWait(20);
            else if (verb == "wait")
                QTest::qWait(argument.toInt());
            else if (verb == "speaking")
                QVERIFY2(speaker.isSpeaking() == (argument == "true"), qPrintable(step));
            else
                QFAIL(qPrintable("unknown step " + step));
        }

        // The callback may repeat a value, as in "true,true" when one utterance replaces another.
        // The signal checked at the end may not.
        QCOMPARE(reported.join(u','), callbacks);
        QCOMPARE(speaker.isSpeaking(), speaking);
        QCOMPARE(engine->spoken.size(), utterances);
        QCOMPARE(engine->cutOffs, cutOffs);
        // The published property notifies only real changes.
        for (qsizetype i = 1; i < changed.size(); ++i)
            QVERIFY(changed[i].front() != changed[i - 1].front());
    }

    void speaksTrimmedTextWithThePreferredVoice()
    {
        auto *engine = new FakeSpeechEngine;
        engine->installed = voices("kal:en-US:default,jane:en-GB:default");
        Speaker speaker { std::unique_ptr<SpeechEngine>(engine) };
        // The default, which the other tests shorten to save time.
        QCOMPARE(speaker.finishRecheck(), 400ms);
        bool mutedBeforePlaying = false;
        // The fake has no current utterance until it is told to speak, so this is true only if the
        // report comes first. In the other order the microphone could pick up the start of the
        // voice.
        speaker.onSpeakingChanged = [&](bool on) { mutedBeforePlaying = on && !engine->current; };

        speaker.speak("  Why this method?\n");

        QVERIFY2(mutedBeforePlaying, "speaking is reported before the engine starts");
        QCOMPARE(engine->spoken.size(), 1);
        // The whole utterance is compared, so fields not set here must still have their default
        // values.
        SpeechEngine::Utterance expected;
        expected.text = "Why this method?";
        expected.voice = voices("jane:en-GB:default").front();
        expected.rate = 0.48;
        expected.postUtteranceDelay = 200ms;
        QCOMPARE(engine->spoken.front(), expected);
    }

    // The examiner's voice is changed (a voice downloaded in the settings) between questions,
    // or while one is read.
    void anotherEngineTakesOver()
    {
        auto *first = new FakeSpeechEngine;
        Speaker speaker { std::unique_ptr<SpeechEngine>(first) };
        speaker.setFinishRecheck(100ms);
        QStringList reported;
        speaker.onSpeakingChanged
            = [&](bool on) { reported << (on ? QStringLiteral("true") : QStringLiteral("false")); };
        // Becomes null when the engine is deleted, which is how the test sees that the Speaker let
        // go of it.
        QPointer<FakeSpeechEngine> old(first);
        speaker.speak("One");

        auto *second = new FakeSpeechEngine;
        speaker.setEngine(std::unique_ptr<SpeechEngine>(second));
        QCOMPARE(speaker.engine(), second);
        // Reads the old engine after the exchange, so it must outlive setEngine() and be deleted
        // only later, from the event loop.
        QCOMPARE(first->cutOffs, 1);
        QCOMPARE(reported, (QStringList { "true", "false" }));
        QVERIFY(!speaker.isSpeaking());
        // Speaks before events are processed, so that the report on One would arrive in the middle
        // of Two.
        speaker.speak("Two");
        // The old engine's report of what it cut off changes nothing now.
        QTest::qWait(50);
        QVERIFY(speaker.isSpeaking());
        QVERIFY(!old);

        QCOMPARE(second->spoken.size(), 1);
        QCOMPARE(second->spoken.front().text, QString("Two"));
        second->finish();
        // The end still has to pass the 100 ms re-check, so the state is polled.
        QTRY_VERIFY(!speaker.isSpeaking());
        QCOMPARE(reported, (QStringList { "true", "false", "true", "false" }));
    }

    void preferredVoice_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("britishFallback"); // the engine's own "en-GB" voice, if any
        QTest::addColumn<QString>("chosen"); // name, empty for none

        // Quality counts before accent.
        QTest::newRow("premium Australian beats enhanced British")
            << "a:en-AU:premium,b:en-GB:enhanced"
            << ""
            << "a";
        QTest::newRow("premium British beats both")
            << "a:en-AU:premium,b:en-GB:enhanced,c:en-GB:premium"
            << ""
            << "c";
        QTest::newRow("enhanced American beats default British")
            << "a:en-GB:default,b:en-US:enhanced"
            << ""
            << "b";
        // With equal quality the British voice wins, even though it is listed second.
        QTest::newRow("default British beats default American") << "a:en-US:default,b:en-GB:default"
                                                                << ""
                                                                << "b";
        // The Irish and Australian voices gain nothing over the American one, so the first in the
        // list is taken.
        QTest::newRow("equal scores keep the engine's order")
            << "a:en-US:default,b:en-IE:default,c:en-AU:default"
            << ""
            << "a";
        // Language rules a voice out before its quality is looked at.
        QTest::newRow("other languages are not candidates") << "a:fr-FR:premium,b:en-US:default"
                                                            << ""
                                                            << "b";
        // The fallback is asked for by language and is not in the installed list.
        QTest::newRow("no English voice: the engine's British voice") << "a:de-DE:premium"
                                                                      << "x"
                                                                      << "x";
        QTest::newRow("no English voice and no British one") << "a:de-DE:premium"
                                                             << ""
                                                             << "";
        QTest::newRow("nothing installed") << ""
                                           << ""
                                           << "";
    }
    void preferredVoice()
    {
        QFETCH(QString, installed);
        QFETCH(QString, britishFallback);
        QFETCH(QString, chosen);
        FakeSpeechEngine engine;
        engine.installed = voices(installed);
        // Without an entry the fake has no British voice to offer, which the last two rows rely
        // on.
        if (!britishFallback.isEmpty())
            engine.languageVoices.insert("en-GB", { britishFallback, "en-GB" });

        // An empty optional becomes an empty name, the value that the table uses for no voice.
        const std::optional<Voice> voice = Speaker::preferredVoice(engine);
        QCOMPARE(voice ? voice->name : QString(), chosen);
    }
};

QTEST_GUILESS_MAIN(TestSpeaker)
#include "tst_speaker.moc"
