/*
 * Feeds composed recordings to the transcriber as GStreamer sources and checks the words, the
 * times and the cuts of the finals, then how a start succeeds, fails or is abandoned. Most tests
 * go through a shared fixture, which is reset before each test and collects the finals while a
 * file runs. Every composed file has known silences and clip offsets, so results can be compared
 * with where speech really lies. The last tests use transcribers of their own, because they need
 * one that has never been started.
 */
#include "transcriberfixture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using SpeechSamples::Clip;

// Recognition of recorded speech decoded as fast as it goes, the start and its failures.
class TestTranscriber : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The set-up reports trouble by exceptions, which must not leave a Qt Test slot. Caught
        // here, the message becomes the reason of the failure.
        try {
            f.setUp();
            const QString raw = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
            QVERIFY2(QFile::exists(raw), "pocketsphinx-testdata is not installed");
            m_goForward
                = SpeechSamples::fromRaw(f.dir.path(), "goforward", raw, "go forward ten meters");
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    // Runs before each data row too, so settings and finals of one row do not reach the next.
    void init() { f.reset(); }

    // Runs after a failed test as well. The stop is awaited while onFinal is still set, so a final
    // that arrives during it has somewhere to go.
    void cleanup()
    {
        awaitTask(f.transcriber->stop());
        f.transcriber->onFinal = nullptr;
    }

    void recognisesRecordedSpeech_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("minimumWords");

        // Recognition need not be perfect: "go forward ten meters" has four words and three are
        // enough.
        QTest::newRow("pocketsphinx-testdata goforward") << "goforward" << 3;
        QTest::newRow("flite fox") << "fox" << 7;
        QTest::newRow("flite practice session") << "please" << 4;
    }
    void recognisesRecordedSpeech()
    {
        QFETCH(QString, clip);
        QFETCH(int, minimumWords);
        const Clip source = clip == "goforward" ? m_goForward : clip == "fox" ? f.fox : f.please;
        // Half a second goes before the clip and one second after it, so that the speech does not
        // touch either end of the file.
        const Clip padded = f.compose(clip + "-padded", { source }, { 0.5 }, 1.0);

        QVERIFY(f.runFile(padded.path));
        QVERIFY2(SpeechSamples::wordOverlap(padded.text, f.heard()) >= minimumWords,
            qPrintable(QStringLiteral("said \"%1\", heard \"%2\"").arg(padded.text, f.heard())));
    }

    void finalsAreTimedOnTheSessionClock()
    {
        QList<double> offsets;
        // The gap of 2.0 seconds must be long enough to split the phrases, as the test expects
        // exactly two finals. The call also fills offsets with the place of each clip in the file.
        const Clip two = f.compose("two", { f.fox, f.please }, { 0.8, 2.0 }, 1.0, &offsets);
        // An origin in the past makes session time differ from audio time. With an origin of now,
        // a final that left out the offset could still pass.
        const auto sessionStart = Transcriber::Clock::now() - 7s;

        QVERIFY(f.runFile(two.path, sessionStart));
        QCOMPARE(f.finals.size(), 2);

        // Session seconds = how long after the session origin the microphone started + the
        // position in the audio.
        const double offset = f.secondsSince(sessionStart, f.transcriber->audioStart());
        // Seven seconds had passed before the start, and the start itself may take up to two more.
        QVERIFY2(offset >= 7.0 && offset < 9.0, qPrintable(QString::number(offset)));
        const QList<Clip> clips { f.fox, f.please };
        for (int i = 0; i < 2; ++i) {
            const auto &final = f.finals[i];
            // The clip's place in the file plus the place of speech within the clip. For a clip
            // placed at 0.8 s whose speech begins 0.1 s in, and an offset of 7.4 s, the final
            // should start near 8.3 s.
            const double speechStart = offsets[i] + clips[i].speechStart;
            const double speechEnd = offsets[i] + clips[i].speechEnd;
            QVERIFY2(qAbs(final.start - offset - speechStart) <= 0.3,
                qPrintable(QStringLiteral("final %1 starts at %2 s of audio, speech at %3 s")
                               .arg(i)
                               .arg(final.start - offset)
                               .arg(speechStart)));
            QVERIFY2(qAbs(final.end - offset - speechEnd) <= 0.3,
                qPrintable(QStringLiteral("final %1 ends at %2 s of audio, speech at %3 s")
                               .arg(i)
                               .arg(final.end - offset)
                               .arg(speechEnd)));
            // Two words of each phrase may be misheard; this test is about times.
            QVERIFY2(SpeechSamples::wordOverlap(clips[i].text, final.text)
                    >= SpeechSamples::words(clips[i].text).size() - 2,
                qPrintable(final.text));
        }
    }

    // Speech that goes on past the longest utterance is ended at its next short pause, never
    // inside a word; with no pause at all, at the hard limit a little later.
    void longSpeechIsCutAtAPause_data()
    {
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<bool>("atPauses"); // the pauses come before the hard limit

        // The phrases are joined without silence: only flite's own short pauses at their ends
        // (too short for the voice detector) separate them.
        QTest::newRow("cut due early in the first phrase") << 1000 << 3000 << true;
        // The limit falls later in the same phrase, and the cut must still wait for that phrase's
        // end.
        QTest::newRow("cut due late in the first phrase") << 2300 << 3000 << true;
        // The limits add up to 1.8 s, which the first phrase outlasts, so the cuts fall inside
        // phrases.
        QTest::newRow("no pause before the hard limit") << 1200 << 600 << false;
    }
    void longSpeechIsCutAtAPause()
    {
        QFETCH(int, maxMs);
        QFETCH(int, graceMs);
        QFETCH(bool, atPauses);
        QList<double> offsets;
        const QList<Clip> phrases { f.fox, f.please, f.fox };
        const Clip file = f.compose("long", phrases, { 0.3, 0, 0 }, 1.0, &offsets);
        f.transcriber->setMaxUtterance(std::chrono::milliseconds(maxMs));
        f.transcriber->setCutGrace(std::chrono::milliseconds(graceMs));
        const auto sessionStart = Transcriber::Clock::now();

        QVERIFY(f.runFile(file.path, sessionStart));
        const double offset = f.secondsSince(sessionStart, f.transcriber->audioStart());
        // Every final with its times in the audio, used only to explain a failed check.
        QStringList pieces;
        for (const auto &final : std::as_const(f.finals))
            pieces << QStringLiteral("%1-%2 \"%3\"")
                          .arg(final.start - offset, 0, 'f', 2)
                          .arg(final.end - offset, 0, 'f', 2)
                          .arg(final.text);
        // No final may outlast the limit plus the grace, with 0.3 s of tolerance: 1000 and 3000 ms
        // allow 4.3 s, 1200 and 600 ms allow 2.1 s.
        for (const auto &final : std::as_const(f.finals))
            QVERIFY2(final.end - final.start <= (maxMs + graceMs) / 1000.0 + 0.3,
                qPrintable(pieces.join(", ")));
        if (atPauses) {
            // Each final ends where a phrase ends, the first one included.
            QVERIFY2(f.finals.size() >= 2, qPrintable(pieces.join(", ")));
            for (const auto &final : std::as_const(f.finals)) {
                // A final passes if it ends within 0.3 s of the end of speech in any one of the
                // three phrases, so a cut may also come after two phrases.
                const bool atPhraseEnd
                    = std::any_of(offsets.begin(), offsets.end(), [&](double at) {
                          // Comparing doubles exactly works here because the value comes from this
                          // same list. The offsets grow from clip to clip, so the index found is
                          // the right one.
                          const qsizetype i = offsets.indexOf(at);
                          return qAbs(final.end - offset - (at + phrases[i].speechEnd)) <= 0.3;
                      });
                QVERIFY2(atPhraseEnd, qPrintable(pieces.join(", ")));
            }
        } else {
            // Cuts at the hard limit come more often than phrase ends, so three phrases must give
            // more than three pieces.
            QVERIFY2(f.finals.size() >= 4, qPrintable(pieces.join(", ")));
        }
        // Cutting must not cost words: most of the text has to survive across the pieces, wherever
        // they were cut.
        QVERIFY2(SpeechSamples::wordOverlap(file.text, f.heard()) >= 16, qPrintable(f.heard()));
    }

    void vocabularyAddsMissingTerms()
    {
        // The letters are written apart so that the synthesiser names them, while the transcriber
        // has to return them as the one term "LLM".
        const Clip said
            = SpeechSamples::synthesise(f.dir.path(), "llm", "we trained an L L M on the data");
        const Clip file = f.compose("llm-padded", { said }, { 0.5 }, 1.0);

        // "Carrowfield" is never spoken: the list may hold terms that the audio lacks.
        QVERIFY(f.runFile(file.path, Transcriber::Clock::now(), { "LLM", "Carrowfield" }));
        QVERIFY2(f.heard().contains("LLM"), qPrintable(f.heard()));
    }

    // Words of the student's materials that the dictionary lacks are heard once the materials
    // bias recognition; the materials use them in other sentences than the ones spoken.
    void materialsTeachTheirWords()
    {
        const QStringList said { "we stored every artefact in postgres",
            "the kanban board improved usability for the team",
            "the model generalised well to new users" };
        // Each of these is spoken once in the sentences above and also occurs in studyMaterials.
        const QStringList missing { "artefact", "postgres", "kanban", "usability", "generalised" };
        QList<Clip> clips;
        for (qsizetype i = 0; i < said.size(); ++i)
            clips << SpeechSamples::synthesise(
                f.dir.path(), QStringLiteral("own%1").arg(i), said[i]);
        const Clip file = f.compose("own", clips, { 0.5, 1.0, 1.0 }, 1.0);
        auto heardOf = [&](const QString &withMaterials) {
            // Cleared first, because f.heard() would otherwise mix the texts of several runs.
            f.finals.clear();
            if (!f.runFile(file.path, Transcriber::Clock::now(), {}, withMaterials))
                return QString();
            return f.heard();
        };
        auto missingHeard = [&](const QString &heard) {
            // Counts how many of the five words were heard, not how often, so the result runs from
            // 0 to 5.
            return std::count_if(missing.begin(), missing.end(),
                [&](const QString &word) { return SpeechSamples::words(heard).contains(word); });
        };

        const QString plain = heardOf({});
        QVERIFY(!plain.isEmpty());
        // Shows that the words cannot be heard without help. If one could, the biased run would
        // prove nothing.
        QCOMPARE(missingHeard(plain), 0);
        const QString materials = studyMaterials;
        const QString biased = heardOf(materials);
        // One of the five words may still be missed.
        QVERIFY2(missingHeard(biased) >= 4, qPrintable(biased));
        // The whole text must be recognised better too, so that the new words are not gained by
        // losing others.
        QVERIFY2(SpeechSamples::wordOverlap(file.text, biased)
                > SpeechSamples::wordOverlap(file.text, plain),
            qPrintable(plain + " | " + biased));
        // Without materials again, recognition is exactly what it was before.
        QCOMPARE(heardOf({}), plain);
    }

    // Speech that has nothing to do with the materials is recognised about as well with them as
    // without: the materials' words are not heard in it where the speaker said ordinary words.
    void materialsLeaveUnrelatedSpeechAlone()
    {
        QList<Clip> clips;
        try {
            clips = SpeechSamples::librivoxClips();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        const Clip file = f.compose("novel", clips, QList<double>(clips.size(), 0.5), 1.0);
        // A run that fails counts as an error rate of 1.0, which breaks both limits below.
        auto errorsOf = [&](const QString &withMaterials) {
            f.finals.clear();
            if (!f.runFile(file.path, Transcriber::Clock::now(), {}, withMaterials))
                return 1.0;
            return SpeechSamples::wordErrorRate(file.text, f.heard());
        };

        const double plain = errorsOf({});
        // Kept now, since the next run clears the finals it is built from.
        const QString plainHeard = f.heard();
        // A poor plain result would make the comparison easy to pass, so it has its own limit.
        QVERIFY2(plain < 0.5, qPrintable(plainHeard));
        const double biased = errorsOf(studyMaterials);
        // The materials may cost two points of error rate at most: a plain rate of 0.20 allows
        // 0.22.
        QVERIFY2(biased <= plain + 0.02,
            qPrintable(
                QStringLiteral("word errors %1 without the materials, %2 with them: \"%3\" | "
                               "\"%4\"")
                    .arg(plain)
                    .arg(biased)
                    .arg(plainHeard, f.heard())));
    }

    void englishLocalesUseTheEnUsModel_data()
    {
        // The rows vary the separator, the case, the region and the encoding suffix; only the
        // language part is common to them.
        QTest::addColumn<QString>("locale");
        QTest::newRow("en-GB") << "en-GB";
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("en") << "en";
        QTest::newRow("EN-au") << "EN-au";
        QTest::newRow("POSIX form") << "en_IE.UTF-8";
    }
    void englishLocalesUseTheEnUsModel()
    {
        QFETCH(QString, locale);
        // A live source of silence, so the start needs no microphone and the stream does not end
        // by itself.
        f.transcriber->setSourceDescription("audiotestsrc is-live=true wave=silence");
        QSignalSpy running(f.transcriber.get(), &Transcriber::isRunningChanged);

        const TaskOutcome<void> outcome
            = awaitTask(f.transcriber->start(locale, {}, Transcriber::Clock::now()));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(f.transcriber->status(), QStringLiteral("Listening (en-US)"));
        QVERIFY(f.transcriber->isRunning());

        QVERIFY(awaitTask(f.transcriber->stop()).ok());
        QCOMPARE(f.transcriber->status(), QStringLiteral("Stopped"));
        QVERIFY(!f.transcriber->isRunning());
        // One change when it started and one when it stopped; a repeated signal would fail here.
        QCOMPARE(running.size(), 2);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("modelMissing");
        // The code tells two kinds of failure apart: 2 where the language or its model is not
        // available, 0 where the audio source fails.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error"); // how the description begins

        QTest::newRow("German") << "de-DE"
                                << "" << false << 2 << "Speech recognition does not support de-DE.";
        QTest::newRow("French, POSIX form")
            << "fr_FR"
            << "" << false << 2 << "Speech recognition does not support fr_FR.";
        // The locale is one that works elsewhere. Without a model it is refused in the same words
        // as a foreign language.
        QTest::newRow("model missing")
            << "en-GB"
            << "" << true << 2 << "Speech recognition does not support en-GB.";
        // An element name that GStreamer does not know, so the pipeline cannot even be built.
        QTest::newRow("no such element")
            << "en-GB"
            << "nosuchsourceelement" << false << 0 << "The microphone source could not be set up";
        // Here the pipeline can be built, and the failure comes only when the file is opened.
        QTest::newRow("source cannot open")
            << "en-GB"
            << "filesrc location=/nonexistent/x.wav ! wavparse" << false << 0 << "";
    }
    void startFailures()
    {
        QFETCH(QString, locale);
        QFETCH(QString, source);
        QFETCH(bool, modelMissing);
        QFETCH(int, code);
        QFETCH(QString, error);
        // Lives until the end of the function, so the folder still exists during the start and the
        // access request.
        QTemporaryDir emptyModel;
        if (modelMissing)
            qputenv("KESTOVA_SPEECH_MODEL", emptyModel.path().toLocal8Bit());
        f.transcriber->setSourceDescription(source);

        const TaskOutcome<void> outcome
            = awaitTask(f.transcriber->start(locale, {}, Transcriber::Clock::now()));
        // Asked while the variable is still set, so that it sees the same missing model as the
        // start did.
        const bool access = QCoro::waitFor(Transcriber::requestAccess());
        // Must come before the first check: a failed QVERIFY returns at once and would leave the
        // variable set for the rows that follow.
        qunsetenv("KESTOVA_SPEECH_MODEL");

        // A start that hangs is not a reported failure, so the timeout is checked on its own.
        QVERIFY(!outcome.timedOut);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.errorAs<CaptureError>()->code(), code);
        QVERIFY2(
            outcome.error.startsWith(error) && !outcome.error.isEmpty(), qPrintable(outcome.error));
        // Access depends on the model and not on the locale or the source: the German row is
        // granted it although its start fails.
        QCOMPARE(access, !modelMissing);
        // A failed start leaves the status at the step it had reached; the reason is found only in
        // the exception.
        QCOMPARE(f.transcriber->status(), QStringLiteral("Preparing speech model…"));
        QVERIFY(!f.transcriber->isRunning());

        // A later start is not hindered by what the failed one made.
        f.transcriber->setSourceDescription("audiotestsrc is-live=true wave=silence");
        // Uses the same transcriber, so anything the failed start left behind would show here.
        const TaskOutcome<void> again
            = awaitTask(f.transcriber->start("en-GB", {}, Transcriber::Clock::now()));
        QVERIFY2(again.ok(), qPrintable(again.error));
        QVERIFY(f.transcriber->isRunning());
    }

    void recognitionFailureIsPublished()
    {
        // GStreamer's identity element raises an error after a few buffers, so the start succeeds
        // and the failure comes while audio is flowing.
        f.transcriber->setSourceDescription(f.fileSource(f.fox.path) + " ! identity error-after=5");
        QSignalSpy failed(f.transcriber.get(), &Transcriber::recognitionFailed);
        QSignalSpy ended(f.transcriber.get(), &Transcriber::audioEnded);

        const TaskOutcome<void> outcome
            = awaitTask(f.transcriber->start("en-GB", {}, Transcriber::Clock::now()));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(failed.wait(5000));
        const QString message = failed.front().front().toString();
        // The prefix is 21 characters long, so a longer message must carry a reason after it.
        QVERIFY2(message.startsWith("Transcription error: ") && message.size() > 21,
            qPrintable(message));
        QCOMPARE(f.transcriber->status(), message);
        // The failure does not end the session. The transcriber counts as running until stop() is
        // called, here by cleanup().
        QVERIFY(f.transcriber->isRunning());
        // A failure must not pass for the normal end of the audio.
        QVERIFY(ended.isEmpty());
    }

    void stopWhileStartingAbandonsTheStart()
    {
        Transcriber fresh; // loads its model: the start is still under way when stop comes
        fresh.setSourceDescription("audiotestsrc is-live=true wave=silence");
        fresh.setStopWait(0ms);
        bool finished = false;
        bool failed = false;
        // Turns the outcome of the task into two flags that the test can poll. The coroutine uses
        // the lambda's captures after it resumes, so the lambda and the flags must outlive it; it
        // is a named local for that reason.
        auto observe = [&](QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const std::exception &) {
                failed = true;
            }
            finished = true;
        };
        // A QCoro task runs at once up to its first suspension, so the start is already under way
        // when this line returns.
        QCoro::Task<> starting = observe(fresh.start("en-GB", {}, Transcriber::Clock::now()));
        // Proves that the start is still pending, without which the stop below would test nothing.
        QVERIFY(!finished);

        QVERIFY(awaitTask(fresh.stop()).ok());
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
        // An abandoned start ends with an exception; it neither returns as if it had worked nor
        // stays pending.
        QVERIFY(failed);
        QVERIFY(!fresh.isRunning());
        // The abandoned start has finished by now and must not have replaced the status that the
        // stop set.
        QCOMPARE(fresh.status(), QStringLiteral("Stopped"));
    }

    void waitsBeforeAnyStart()
    {
        Transcriber fresh;
        QCOMPARE(fresh.status(), QStringLiteral("Idle"));
        QVERIFY(!fresh.isRunning());
        QCOMPARE(fresh.level(), 0.0f);
        // The two waits differ, so each measured time below shows which one was used.
        fresh.setFlushWait(150ms);
        fresh.setStopWait(100ms);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(awaitTask(fresh.flush()).ok());
        // With nothing started, flush() still takes its full wait. The bounds lie 10 ms under the
        // waits, 140 for 150 and 90 for 100, to allow for a timer that fires a little early.
        QVERIFY(timer.elapsed() >= 140);
        timer.restart();
        QVERIFY(awaitTask(fresh.stop()).ok());
        QVERIFY(timer.elapsed() >= 90);
        QCOMPARE(fresh.status(), QStringLiteral("Stopped"));
    }

private:
    // The five words that materialsTeachTheirWords counts each occur at least twice: "postgres"
    // and "generalised" twice, "artefact" three times, "kanban" and "usability" four times. An
    // edit must keep them in, and must not copy the spoken sentences.
    const QString studyMaterials = QStringLiteral(
        "Usability Study of a Kanban Workflow\n\n"
        "Our usability study looked at how the team used the kanban board. Each design artefact "
        "was kept in a postgres database, one table per artefact. The approach generalised to two "
        "other teams. Usability scores rose after the kanban change.\n\n"
        "Method. We ran sprints of two weeks. At the end of a sprint the team held a review. "
        "Tickets were written for every problem found. The postgres schema was backed up "
        "nightly.\n\n"
        "Results. The findings generalised across sites, and the usability of the board was "
        "rated highly. The kanban wall replaced the old list. Each artefact had an owner.");
    TranscriberFixture f;
    // Made once in initTestCase and only read afterwards; the reset before each test does not
    // touch it.
    Clip m_goForward;
};

QTEST_GUILESS_MAIN(TestTranscriber)
#include "tst_transcriber.moc"
