/*
 * Plays speech clips through a transcriber and compares the finals, the unfinished line and the
 * reported model state with what each clip is known to say. The model and one padded clip are
 * prepared once for the whole run; before each test the fixture is reset and the working model set
 * again. Tests that only need the result go through runFile, while those that depend on muting,
 * pace or a call in mid-clip set the source and start the transcriber themselves.
 */
#include "neuralmodel.h"
#include "transcriberfixture.h"

#include <QtTest>

using namespace std::chrono_literals;

// Live recognition with the neural model: a real Whisper model (the smallest, downloaded and
// converted once per build folder) on synthesised speech and on the library's recorded clips.
class TestNeuralTranscriber : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // An exception must not leave a test slot, so it becomes a failure here. A failure in
        // initTestCase also keeps Qt Test from running the tests, which would have no model.
        try {
            f.setUp();
            m_model = NeuralModel::preparedTiny();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        m_usability = SpeechSamples::synthesisePadded(f.dir.path(), "usability",
            "the evaluation used the system usability scale questionnaire");
    }

    void init()
    {
        f.reset();
        // Set again for every test, because aDamagedModelFallsBackToPocketSphinx points the
        // transcriber at a broken folder.
        f.transcriber->setNeuralModel(m_model, QStringLiteral("Whisper tiny"));
    }

    void cleanup()
    {
        // A failed QVERIFY returns from its test at once, and flushDeliversThePendingPhrase never
        // stops the transcriber itself. Qt Test calls cleanup in both cases, so the stop belongs
        // here.
        if (f.transcriber->isRunning())
            QVERIFY(awaitTask(f.transcriber->stop(), 30000ms).ok());
    }

    void recognisesWhatWasSaid_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("minimumOverlap");
        QTest::newRow("synthesised") << f.fox.path << f.fox.text << 0.7;
        const QString librivox = QStringLiteral(
            "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
        QTest::newRow("recorded") << librivox
                                  << SpeechSamples::librivoxText(
                                         "sense_and_sensibility_01_austen_64kb-0880")
                                  << 0.6;
    }

    void recognisesWhatWasSaid()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(double, minimumOverlap);
        // An empty reference text would leave the overlap below with nothing to measure.
        QVERIFY(!text.isEmpty());
        QVERIFY(f.runFile(path));
        // PocketSphinx also delivers finals when the model fails to load, so good overlap alone
        // would not prove that the neural model did the work.
        QVERIFY(f.transcriber->usesNeuralModel());
        QString heard;
        // A clip may come back as several finals. The space keeps the last word of one from
        // merging with the first word of the next.
        for (const auto &final : std::as_const(f.finals))
            heard += final.text + u' ';
        QVERIFY2(SpeechSamples::overlapShare(text, heard) >= minimumOverlap, qPrintable(heard));
    }

    // Finals are stamped where the voice is: a phrase after 2.5 s of silence, then another
    // after 1.5 s more.
    void finalsAreStampedOnTheSessionClock()
    {
        QList<double> offsets;
        const SpeechSamples::Clip clip
            = f.compose("stamped", { f.please, f.hello }, { 2.5, 1.5 }, 1.0, &offsets);
        QVERIFY(f.runFile(clip.path));
        // QCOMPARE leaves the test on a mismatch, so the indexing of finals below stays in range.
        QCOMPARE(f.finals.size(), 2);
        // speechStart counts from the start of the phrase's own clip, so its offset in the
        // composed clip is added. With an offset of 2.5 and a speechStart of 0.1, the final must
        // start between 2.45 and 2.75.
        QVERIFY2(std::abs(f.finals[0].start - (offsets[0] + f.please.speechStart)) < 0.15,
            qPrintable(QString::number(f.finals[0].start)));
        QVERIFY(std::abs(f.finals[0].end - (offsets[0] + f.please.speechEnd)) < 0.25);
        QVERIFY(std::abs(f.finals[1].start - (offsets[1] + f.hello.speechStart)) < 0.15);
        QVERIFY(SpeechSamples::overlapShare(f.please.text, f.finals[0].text) >= 0.6);
        QVERIFY(SpeechSamples::overlapShare(f.hello.text, f.finals[1].text) >= 0.5);
    }

    // At the speaker's own pace, the unfinished line appears before the phrase ends and is
    // cleared by its final.
    void volatileTextRefreshesWhileSpeaking()
    {
        const SpeechSamples::Clip clip = f.compose("long", { f.fox, f.please }, { 0.3, 0.1 }, 1.0);
        f.transcriber->setVolatileInterval(700ms);
        // Watching begins before the start, so that the first change is counted too.
        QSignalSpy changes(f.transcriber.get(), &Transcriber::volatileTextChanged);
        f.transcriber->setSourceDescription(TranscriberFixture::fileSource(clip.path, true));
        QSignalSpy ended(f.transcriber.get(), &Transcriber::audioEnded);
        QVERIFY(awaitTask(f.transcriber->start("en-GB", {}, Transcriber::Clock::now(), {}), 60000ms).ok());
        QVERIFY(ended.wait(60000));
        QStringList volatiles;
        for (const QList<QVariant> &change : std::as_const(changes)) {
            // Clearing the line is also a change, with empty text. The changes "the", "the quick"
            // and "" count as two.
            if (!change.at(0).toString().isEmpty())
                volatiles << change.at(0).toString();
        }
        QVERIFY2(volatiles.size() >= 2, qPrintable(volatiles.join(" | ")));
        QVERIFY(!f.finals.isEmpty());
        QVERIFY(f.transcriber->volatileText().isEmpty());
    }

    void mutedSpeechIsNotRecognised()
    {
        f.transcriber->setSourceDescription(TranscriberFixture::fileSource(f.fox.path));
        // Muted before the start, so that no part of the clip is heard.
        f.transcriber->setMuted(true);
        QSignalSpy ended(f.transcriber.get(), &Transcriber::audioEnded);
        QVERIFY(awaitTask(f.transcriber->start("en", {}, Transcriber::Clock::now(), {}), 60000ms).ok());
        // Finals are empty at the beginning in any case; their absence means something only once
        // the audio has ended.
        QVERIFY(ended.wait(60000));
        QVERIFY(f.finals.isEmpty());
    }

    // The student's own terms lead the model to their spelling; speech unrelated to them stays
    // as it was.
    void termsBiasTowardsTheStudentsWords()
    {
        QVERIFY(f.runFile(m_usability.path, Transcriber::Clock::now(), { "System Usability Scale", "SUS" }));
        QString biased;
        for (const auto &final : std::as_const(f.finals))
            biased += final.text;
        // Case is ignored, so this checks that the words of the term were heard, not their
        // capitals.
        QVERIFY2(biased.contains("system usability scale", Qt::CaseInsensitive), qPrintable(biased));
    }

    void flushDeliversThePendingPhrase()
    {
        f.transcriber->setSourceDescription(TranscriberFixture::fileSource(f.fox.path, true));
        QVERIFY(awaitTask(f.transcriber->start("en", {}, Transcriber::Clock::now(), {}), 60000ms).ok());
        // Visible unfinished text shows that a phrase is pending, which gives the flush something
        // to deliver.
        QTRY_VERIFY_WITH_TIMEOUT(!f.transcriber->volatileText().isEmpty(), 30000);
        QVERIFY(awaitTask(f.transcriber->flush(), 30000ms).ok());
        // Checked without waiting for the audio to end: the final has to be there when the flush
        // task finishes.
        QVERIFY(!f.finals.isEmpty());
    }

    // A model that cannot be loaded leaves PocketSphinx, which still hears the student.
    void aDamagedModelFallsBackToPocketSphinx()
    {
        QTemporaryDir broken;
        // All six files exist but hold junk, so loading fails on their content and not on a
        // missing file.
        for (const char *name : { "encoder.onnx", "decoder.onnx", "tokens.txt", "vocab.json",
                 "merges.txt", "added_tokens.json" }) {
            QFile file(broken.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a model");
        }
        f.transcriber->setNeuralModel(broken.path(), QStringLiteral("Whisper tiny"));
        QVERIFY(f.runFile(f.fox.path));
        QVERIFY(!f.transcriber->usesNeuralModel());
        QVERIFY2(f.transcriber->status().contains("could not be used"),
            qPrintable(f.transcriber->status()));
        QCOMPARE(f.transcriber->neuralFailure(), QString("The model file vocab.json is damaged."));
        QVERIFY(!f.finals.isEmpty());

        // The model loads again: nothing is wrong with it any more.
        f.finals.clear();
        // The same transcriber is used again, so this also shows that an earlier failure neither
        // sticks nor blocks a later load.
        f.transcriber->setNeuralModel(m_model, QStringLiteral("Whisper tiny"));
        QVERIFY(f.runFile(f.fox.path));
        QVERIFY(f.transcriber->usesNeuralModel());
        QVERIFY(f.transcriber->neuralFailure().isEmpty());
    }

private:
    TranscriberFixture f;
    // Folder of the prepared model, set once in initTestCase and only read afterwards.
    QString m_model;
    SpeechSamples::Clip m_usability;
};

QTEST_GUILESS_MAIN(TestNeuralTranscriber)
#include "tst_neuraltranscriber.moc"
