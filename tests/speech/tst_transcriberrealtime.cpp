#include "transcriberfixture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using SpeechSamples::Clip;

// What happens while speech is going on: recordings played at their own pace, so that the mute,
// a flush and a stop can come in the middle of them.
class TestTranscriberRealTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        try {
            f.setUp();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void init() { f.reset(); }

    void cleanup()
    {
        awaitTask(f.transcriber->stop());
        f.transcriber->onFinal = nullptr;
    }

    void mutedSpeechIsSilenceOnTheTimeline()
    {
        QList<double> offsets;
        const Clip file = f.compose("muted", { f.hello, f.please }, { 0.3, 1.5 }, 0.8, &offsets);
        const double unmuteAt = offsets[1] - 0.7;
        f.transcriber->setSourceDescription(f.fileSource(file.path, true));
        f.transcriber->setMuted(true);
        float levelWhileMuted = 0;
        QObject context;
        connect(f.transcriber.get(), &Transcriber::levelChanged, &context, [&](float level) {
            if (f.transcriber->muted())
                levelWhileMuted = std::max(levelWhileMuted, level);
        });
        QSignalSpy ended(f.transcriber.get(), &Transcriber::audioEnded);
        const auto sessionStart = Transcriber::Clock::now();

        QVERIFY(awaitTask(f.transcriber->start("en-GB", {}, sessionStart)).ok());
        QVERIFY(QTest::qWaitFor(
            [&] { return f.secondsSince(f.transcriber->audioStart()) >= unmuteAt; }, 10000));
        f.transcriber->setMuted(false);
        QVERIFY(ended.wait(15000));

        QVERIFY2(levelWhileMuted > 0.05, "the level is measured while muted");
        QCOMPARE(f.finals.size(), 1);
        const double offset = f.secondsSince(sessionStart, f.transcriber->audioStart());
        const double speechStart = offsets[1] + f.please.speechStart;
        // Had the muted audio been left out, the phrase would be stamped about 2.5 s early.
        QVERIFY2(qAbs(f.finals[0].start - offset - speechStart) <= 0.3,
            qPrintable(QStringLiteral("starts at %1 s of audio, speech at %2 s")
                           .arg(f.finals[0].start - offset)
                           .arg(speechStart)));
        QVERIFY2(SpeechSamples::wordOverlap(f.please.text, f.finals[0].text) >= 4,
            qPrintable(f.finals[0].text));
        QCOMPARE(SpeechSamples::wordOverlap(f.hello.text, f.finals[0].text), 0);
    }

    // A sound server may deliver the first samples a second or two after the microphone was
    // started: the session times count from when those samples were captured, not from the
    // start.
    void timesCountFromTheFirstSampleOfALateSource()
    {
        // Its first samples are stamped 1.5 s after the start and arrive then.
        f.transcriber->setSourceDescription("audiotestsrc wave=silence samplesperbuffer=160 "
                                            "timestamp-offset=1500000000 ! identity sync=true");
        const auto sessionStart = Transcriber::Clock::now();
        QVERIFY(awaitTask(f.transcriber->start("en-GB", {}, sessionStart)).ok());
        const auto started = Transcriber::Clock::now();
        QTest::qWait(2500);
        const double late = f.secondsSince(started, f.transcriber->audioStart());
        QVERIFY2(late > 1.3 && late < 1.7, qPrintable(QString::number(late)));
    }

    void flushFinalisesThePendingPhrase()
    {
        const Clip file = f.compose("flush", { f.fox }, { 0.3 }, 1.0);
        f.transcriber->setSourceDescription(f.fileSource(file.path, true));
        f.transcriber->setFlushWait(300ms);
        QStringList volatileTexts;
        QObject context;
        connect(f.transcriber.get(), &Transcriber::volatileTextChanged, &context,
            [&](const QString &text) { volatileTexts << text; });
        // lastSpeechAt may move only with a change of the text or a final.
        int speechMoves = 0;
        auto lastSpeech = f.transcriber->lastSpeechAt();
        QTimer poll;
        connect(&poll, &QTimer::timeout, &context, [&] {
            if (f.transcriber->lastSpeechAt() != lastSpeech) {
                lastSpeech = f.transcriber->lastSpeechAt();
                ++speechMoves;
            }
        });
        poll.start(5);
        QSignalSpy ended(f.transcriber.get(), &Transcriber::audioEnded);

        QVERIFY(awaitTask(f.transcriber->start("en-US", {}, Transcriber::Clock::now())).ok());
        const auto started = f.transcriber->lastSpeechAt();
        // Flush halfway through the sentence, while the phrase is still open.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !f.transcriber->volatileText().isEmpty()
                    && f.secondsSince(f.transcriber->audioStart()) >= 1.8;
            },
            10000));
        QVERIFY(f.finals.isEmpty());
        QVERIFY(f.transcriber->lastSpeechAt() > started);
        QElapsedTimer flushing;
        flushing.start();
        QVERIFY(awaitTask(f.transcriber->flush()).ok());
        QVERIFY(flushing.elapsed() >= 290);
        QCOMPARE(f.finals.size(), 1);
        QVERIFY(!f.finals[0].text.isEmpty());
        // The final cleared the unfinished text (the speech goes on after it).
        QVERIFY(volatileTexts.contains(QString()));

        QVERIFY(ended.wait(10000));
        QCOMPARE(f.finals.size(), 2);
        QVERIFY2(SpeechSamples::wordOverlap(f.fox.text, f.heard()) >= 6, qPrintable(f.heard()));
        // Volatile text is published only when it changes; publishing it again unchanged would
        // keep moving lastSpeechAt, and the silence check would never see silence.
        const auto nonEmptyFinals = std::count_if(f.finals.begin(), f.finals.end(),
            [](const auto &final) { return !final.text.isEmpty(); });
        QVERIFY(volatileTexts.size() >= 3);
        QVERIFY2(speechMoves <= volatileTexts.size() + nonEmptyFinals,
            qPrintable(QStringLiteral("lastSpeechAt moved %1 times for %2 changes")
                           .arg(speechMoves)
                           .arg(volatileTexts.size() + nonEmptyFinals)));
    }

    void controllerClearsTheVolatileText()
    {
        const Clip file = f.compose("clear", { f.fox }, { 0.3 }, 0.5);
        f.transcriber->setSourceDescription(f.fileSource(file.path, true));
        QVERIFY(awaitTask(f.transcriber->start("en-GB", {}, Transcriber::Clock::now())).ok());
        QVERIFY(QTest::qWaitFor([&] { return !f.transcriber->volatileText().isEmpty(); }, 10000));

        QSignalSpy changed(f.transcriber.get(), &Transcriber::volatileTextChanged);
        f.transcriber->setVolatileText(QString());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.transcriber->volatileText().isEmpty());
    }

    void stopEndsTheRunAndDropsLaterResults()
    {
        const Clip file = f.compose("stop", { f.fox, f.please }, { 0.3, 0.5 }, 0.5);
        f.transcriber->setSourceDescription(f.fileSource(file.path, true));
        f.transcriber->setStopWait(200ms);
        QVERIFY(awaitTask(f.transcriber->start("en-GB", {}, Transcriber::Clock::now())).ok());
        QVERIFY(QTest::qWaitFor([&] { return !f.transcriber->volatileText().isEmpty(); }, 10000));

        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(awaitTask(f.transcriber->stop()).ok());
        QVERIFY(stopping.elapsed() >= 190);
        QCOMPARE(f.transcriber->status(), QStringLiteral("Stopped"));
        QVERIFY(!f.transcriber->isRunning());
        // The open phrase was finalised while stopping; nothing of the run comes after.
        QCOMPARE(f.finals.size(), 1);
        QVERIFY(!f.finals[0].text.isEmpty());
        const float level = f.transcriber->level();
        QVERIFY(level > 0);
        QTest::qWait(500);
        QCOMPARE(f.finals.size(), 1);
        QCOMPARE(f.transcriber->level(), level);
    }

private:
    TranscriberFixture f;
};

QTEST_GUILESS_MAIN(TestTranscriberRealTime)
#include "tst_transcriberrealtime.moc"
