/*
 * Turns text into speech with PiperSynthesizer and judges the samples by length, loudness and what
 * a Whisper recogniser makes of them. The voice, recogniser and synthesizer are loaded once in
 * initTestCase() and shared by the tests, since loading models is slow. The splitting of text into
 * pieces is checked without producing sound. The damage tests build their own folder of links to
 * the prepared voice, spoil one file in it and expect the constructor to throw.
 */
#include "modelerror.h"
#include "neuralmodel.h"
#include "pipersynthesizer.h"
#include "speechsamples.h"
#include "testfiles.h"
#include "whisperrecognizer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Expects one channel: 44100 samples at a rate of 22050 are 2.0 seconds.
double seconds(const std::vector<float> &samples, int rate)
{
    return double(samples.size()) / rate;
}

// The loudest absolute sample, or at least 2.0 once a sample is NaN or infinite. std::max would
// silently skip a NaN, so it is tested for; the 2.0 then stays, as later samples can only raise
// it, and breaks the caller's limit of 1.0. No samples give 0, which is below the caller's lower
// limit.
float peak(const std::vector<float> &samples)
{
    float result = 0;
    for (const float sample : samples)
        result = std::isfinite(sample) ? std::max(result, std::abs(sample)) : 2.0f;
    return result;
}

} // namespace

// The Cori voice, as a user's copy is prepared, turning text into speech that a recogniser
// understands.
class TestPiperSynthesizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // If this fails, Qt Test runs none of the test functions, so they may use the three members
    // without checking them.
    void initTestCase()
    {
        try {
            m_voice = NeuralModel::preparedVoice();
            m_recogniser = std::make_unique<WhisperRecognizer>(
                NeuralModel::preparedTiny(), WhisperRecognizer::promptFor({}));
            m_synthesizer = std::make_unique<PiperSynthesizer>(m_voice);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QCOMPARE(m_synthesizer->sampleRate(), 22050);
        // The language is reported with a hyphen, although the voice's file names spell it en_GB.
        QCOMPARE(m_synthesizer->config().language, QString("en-GB"));
    }

    // The voice speaks with some randomness, and the smallest recogniser mishears a word now
    // and then: each sentence must be mostly understood, and nearly all of them together.
    void speaksWhatItIsGiven()
    {
        const QStringList sentences {
            "What made you choose a qualitative method for the second study?",
            "Tell me how you recruited the participants, and why you stopped there.",
            "The evaluation used a standard usability questionnaire.",
            "You tested 24 people over 3 weeks.",
        };
        int words = 0;
        int understood = 0;
        for (const QString &text : sentences) {
            const std::vector<float> samples = m_synthesizer->synthesise(text);

            const int count = int(SpeechSamples::words(text).size());
            // The limits below scale with the text: ten words must take between 2 and 6.5 seconds.
            // The extra half second leaves room for pauses in short sentences.
            const double length = seconds(samples, m_synthesizer->sampleRate());
            // A calm speaker says two to four words a second.
            QVERIFY2(length > count * 0.2 && length < count * 0.6 + 0.5,
                qPrintable(QStringLiteral("%1 s for %2 words").arg(length).arg(count)));
            // The lower limit finds silence, the upper one samples beyond full scale or not
            // finite.
            const float loudest = peak(samples);
            QVERIFY2(loudest > 0.1f && loudest <= 1.0f, qPrintable(QString::number(loudest)));

            // The voice makes 22050 samples a second and Whisper expects 16000; without resampling
            // it would hear slowed, deeper speech.
            const QString heard = m_recogniser->recognise(
                SpeechSamples::resampled(samples, m_synthesizer->sampleRate()));
            const int overlap = SpeechSamples::wordOverlap(text, heard);
            qInfo("heard \"%s\" (%d of %d words)", qPrintable(heard), overlap, count);
            // Whole-number arithmetic for a share of 60 percent: of seven words, five must be
            // understood, since 50 >= 42 but 40 is not.
            QVERIFY2(overlap * 10 >= count * 6, qPrintable(heard));
            words += count;
            understood += overlap;
        }
        // The total is stricter than the single sentences: of 40 words 34 must be understood, so
        // one poor sentence passes only if the others make up for it.
        QVERIFY2(understood * 100 >= words * 85,
            qPrintable(QStringLiteral("%1 of %2 words").arg(understood).arg(words)));
    }

    void speedChangesThePace_data()
    {
        QTest::addColumn<float>("speed");
        QTest::addColumn<double>("shortest"); // of the length at speed 1
        QTest::addColumn<double>("longest");
        // The pauses at either end keep their length.
        QTest::newRow("twice as fast") << 2.0f << 0.5 << 0.8;
        // Speech alone would take twice as long. Pauses that do not stretch pull the ratio towards
        // 1, and the upper limit leaves room for the voice's randomness.
        QTest::newRow("half as fast") << 0.5f << 1.25 << 2.5;
    }

    void speedChangesThePace()
    {
        QFETCH(float, speed);
        QFETCH(double, shortest);
        QFETCH(double, longest);
        const QString text = QStringLiteral("Could you say a little more about your sample?");
        // Both lengths are in samples at the same rate, so their ratio needs no conversion to
        // seconds: 39000 against 60000 is 0.65, within the limits for double speed. The normal
        // length is measured anew in each row.
        const double normal = double(m_synthesizer->synthesise(text).size());
        const double ratio = double(m_synthesizer->synthesise(text, speed).size()) / normal;
        QVERIFY2(ratio > shortest && ratio < longest, qPrintable(QString::number(ratio)));
    }

    void blankTextSaysNothing()
    {
        // A null string and one of mere white space both give an empty result, not an exception.
        QVERIFY(m_synthesizer->synthesise(QString()).empty());
        QVERIFY(m_synthesizer->synthesise(" \n\t ").empty());
    }

    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sentence by sentence")
            << "Thank you. Why that method? Please be specific!"
            << QStringList { "Thank you.", "Why that method?", "Please be specific!" };
        // The comma stays with the first clause and the space after it is dropped. The rest of the
        // sentence is one piece, although it is longer than the first.
        QTest::newRow("a long first sentence starts with its first clause")
            << "That is a thoughtful account of the sample, and I appreciate that you were "
               "candid about its limits. Why?"
            << QStringList { "That is a thoughtful account of the sample,",
                   "and I appreciate that you were candid about its limits.", "Why?" };
        // The same long sentence stays whole here because a short one comes before it: the cut
        // depends on the position, not on the length alone.
        QTest::newRow("only the first sentence is cut")
            << "Yes. That is a thoughtful account of the sample, and I appreciate that you were "
               "candid about its limits."
            << QStringList { "Yes.",
                   "That is a thoughtful account of the sample, and I appreciate that you were "
                   "candid about its limits." };
        // Neither the full stop before a capital in "Dr. Smith" nor those within "e.g." may cut
        // the text.
        QTest::newRow("abbreviations do not end sentences")
            << "Dr. Smith used e.g. interviews."
            << QStringList { "Dr. Smith used e.g. interviews." };
        // The result is an empty list, not a list holding one empty string.
        QTest::newRow("blank") << " \n " << QStringList {};
    }

    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(PiperSynthesizer::pieces(text), expected);
    }

    void longSentencesAreCutUnderTheLimit()
    {
        // One single sentence, with its only end mark at the very end, so the cuts have to fall
        // inside it.
        const QString sentence = QStringLiteral(
            "Could you walk me through what you did to check whether the people who dropped out "
            "differed from those who stayed in the study, whether the clinics they came from "
            "differed, and whether any of that changed the conclusions you draw in the final "
            "chapter about practice across the whole region?");
        const QStringList pieces = PiperSynthesizer::pieces(sentence);
        QVERIFY(pieces.size() >= 2);
        // A piece of exactly maxPieceLength characters is still allowed.
        for (const QString &piece : pieces)
            QVERIFY2(piece.size() <= PiperSynthesizer::maxPieceLength, qPrintable(piece));
        // Joining with single spaces must give the text back: no word is lost, repeated or moved,
        // and no cut falls within a word.
        QCOMPARE(pieces.join(u' '), sentence);
    }

    // sherpa-onnx ends the program on some damaged models instead of reporting an error: each
    // must be refused before, with a sentence for the student.
    void damagedVoicesAreRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("model cut short") << "cut";
        // This file is whole and valid, just not prepared, so a check for damage alone would not
        // find it.
        QTest::newRow("model without the metadata") << "unprepared";
        QTest::newRow("model overwritten") << "garbage";
        QTest::newRow("phoneme table changed") << "tokens";
        QTest::newRow("settings missing") << "no settings";
        QTest::newRow("model missing") << "no model";
    }

    void damagedVoicesAreRefused()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QDir ready(m_voice);
        const QString model = QStringLiteral("en_GB-cori-high.onnx");
        const QString settings = model + QStringLiteral(".json");
        // Links to the good files, a damaged copy of one.
        for (const QString &file : { model, settings, QStringLiteral("tokens.txt") })
            QVERIFY(QFile::link(ready.filePath(file), dir.filePath(file)));
        // The link has to go before the new file is written: writing through it would overwrite
        // the good voice that the other tests use.
        const auto replace = [&](const QString &file, const QByteArray &bytes) {
            QVERIFY(QFile::remove(dir.filePath(file)));
            writeFile(dir.filePath(file), bytes);
        };
        // Keeps the first 40 MiB. left() returns everything when the file is smaller, so the row
        // needs a model larger than that.
        if (damage == "cut")
            replace(model, readFile(ready.filePath(model)).left(40 << 20));
        // Relies on the folders' layout: the hub folder with the downloaded model lies beside the
        // prepared one.
        if (damage == "unprepared") {
            QVERIFY(QFile::remove(dir.filePath(model)));
            QVERIFY(QFile::link(QDir(m_voice + "/../hub").filePath(model), dir.filePath(model)));
        }
        if (damage == "garbage") {
            // The size stays the same and the first 1000 bytes are untouched, so neither a look at
            // the length nor at the beginning finds this damage. One byte in each 4096 is
            // overwritten, the first at offset 1000 with 7000 mod 256 = 88.
            QByteArray bytes = readFile(ready.filePath(model));
            for (qsizetype at = 1000; at < bytes.size() - 1000; at += 4096)
                bytes[at] = char(at * 7);
            replace(model, bytes);
        }
        // Gives one symbol another id. The table still reads well line by line, but no longer
        // agrees with the phoneme ids in the settings file.
        if (damage == "tokens")
            replace("tokens.txt", readFile(ready.filePath("tokens.txt")).replace("a 14", "a 15"));
        // Only the link is removed here; the file it points to remains.
        if (damage == "no settings")
            QVERIFY(QFile::remove(dir.filePath(settings)));
        if (damage == "no model")
            QVERIFY(QFile::remove(dir.filePath(model)));

        // The constructor itself must throw, before anything is synthesised.
        try {
            PiperSynthesizer synthesizer(dir.path());
            QFAIL("a damaged voice was loaded");
        } catch (const ModelError &e) {
            // The message has to be a full sentence that mentions the voice.
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(what.endsWith(u'.') && what.contains("voice"), qPrintable(what));
        }
    }

private:
    // The folder of the prepared voice. It is shared, so tests may read and link its files but
    // must not write to them.
    QString m_voice;
    std::unique_ptr<WhisperRecognizer> m_recogniser;
    std::unique_ptr<PiperSynthesizer> m_synthesizer;
};

// The tests work on samples in memory, so they need neither a GUI nor a sound device.
QTEST_GUILESS_MAIN(TestPiperSynthesizer)
#include "tst_pipersynthesizer.moc"
