/*
 * Tests text clean-up, tokenising, recognition of synthesised speech and the refusal of damaged
 * models, against one small model. The model's path is prepared once before the other tests, and
 * each test that needs it builds its own tokenizer or recognizer from it. Qt Test runs a method
 * that has a matching _data method once per row of that table. The clean-up tests call static
 * functions on plain strings, while the speech tests first synthesise a clip and convert it to
 * float samples.
 */
#include "modelerror.h"
#include "neuralmodel.h"
#include "speechsamples.h"
#include "whisperexport.h"
#include "whisperrecognizer.h"
#include "whispertokenizer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The neural model's own pieces: the repeat guard, the vocabulary, and conversion failures.
class TestWhisperRecognizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // An exception must not leave a test method, so it is turned into a failure with its
        // message. A failure here also makes Qt Test skip the test methods, so none of them runs
        // with an empty path.
        try {
            m_model = NeuralModel::preparedTiny();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void repeatsAreKeptOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "We stored every artefact." << "We stored every artefact.";
        // Two whole copies and a third that breaks off after "used" all collapse into the first
        // copy, so an unfinished repeat at the end must go too.
        QTest::newRow("sentence twice, cut third")
            << "The evaluation used a scale. The evaluation used a scale. The evaluation used"
            << "The evaluation used a scale.";
        // Only the looping phrase shrinks: "with users" occurs four times in a row and is kept
        // once, while the stutter "so we so we we" before it stays as spoken.
        QTest::newRow("phrase loop")
            << "so we so we we tested it with users with users with users with users"
            << "so we so we we tested it with users";
        QTest::newRow("word loop") << "and and and and and" << "and";
        // Doubling a word is normal speech, so two copies stay, whereas the five copies in the row
        // above become one.
        QTest::newRow("two-word repeat stays") << "very very good" << "very very good";
        // Copies are matched regardless of capitals and punctuation, but the surviving text is the
        // first copy as written, with its capital and full stop.
        QTest::newRow("three words differ in case and punctuation")
            << "It was fine. it was fine, it was fine" << "It was fine.";
        QTest::newRow("empty") << "" << "";
    }

    void repeatsAreKeptOnce()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(WhisperRecognizer::withoutRepeats(text), expected);
    }

    void fillersAreSpelledAsCounted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("long um") << "Umm, so it worked." << "Um, so it worked.";
        QTest::newRow("uhh mid") << "we, uhh, tested it" << "we, uh, tested it";
        // Only the first capital survives, so "UHH" becomes "Uh" and not "UH"; the comma after it
        // is untouched.
        QTest::newRow("shouting") << "UHH, we tested it." << "Uh, we tested it.";
        QTest::newRow("errr and erm") << "Errr, then ermm, no" << "Er, then erm, no";
        QTest::newRow("ahh") << "Ahh, right." << "Ah, right.";
        // These words merely contain or begin with a filler's letters, such as "um" in "umbrella"
        // and "hum", so matching must work on whole words.
        QTest::newRow("words left alone")
            << "the umbrella, a hum, error and Uhura" << "the umbrella, a hum, error and Uhura";
    }

    void fillersAreSpelledAsCounted()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(WhisperRecognizer::withPlainFillers(text), expected);
    }

    // The student's hesitations reach the transcript, so that the delivery measures count them.
    void fillersAreKept()
    {
        QTemporaryDir dir;
        const QStringList said { "Um, so the results were good.",
            "Uh, we tested it with five users.", "Erm, the main limitation is, um, the sample size." };
        const WhisperRecognizer recognizer(m_model, WhisperRecognizer::promptFor({}));
        // The three sentences hold um, uh, erm and um, so the threshold of three tolerates one
        // missed filler. Any of the four spellings counts, as the model may write one hesitation
        // as another.
        int heard = 0;
        QStringList texts;
        for (qsizetype i = 0; i < said.size(); ++i) {
            const SpeechSamples::Clip clip
                = SpeechSamples::synthesisePadded(dir.path(), QString::number(i), said[i]);
            std::vector<float> samples;
            // Scales 16-bit samples to the range from -1 up to just below 1: -32768 becomes -1.0
            // and 16384 becomes 0.5.
            for (std::int16_t s : SpeechSamples::readWav(clip.path))
                samples.push_back(s / 32768.0f);
            const QString text = recognizer.recognise(samples);
            texts << text;
            // Each comparison yields a bool, so a word adds 1 or 0. The words are compared whole
            // and in lower case.
            for (const QString &w : SpeechSamples::words(text))
                heard += w == "um" || w == "uh" || w == "erm" || w == "er";
        }
        // Four were said.
        QVERIFY2(heard >= 3, qPrintable(texts.join(" | ")));
    }

    // The prompt's tokens round-trip through the model's own vocabulary.
    void tokenizerRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << " Um, uh, so, the System Usability Scale (SUS)."; 
        // Accented letters and the dash take several bytes in UTF-8, so decoding has to join the
        // bytes before it turns them into text.
        QTest::newRow("unicode") << " naïve café — 12% façade";
        // Leading and doubled spaces and the line break must come back exactly; a tokenizer that
        // trims or merges white space fails here.
        QTest::newRow("spaces") << "  two  spaces\nand a line";
    }

    void tokenizerRoundTrips()
    {
        QFETCH(QString, text);
        const WhisperTokenizer tokenizer(m_model);
        const QList<int> ids = tokenizer.encode(text);
        QVERIFY(!ids.isEmpty());
        QCOMPARE(tokenizer.decode(ids), text);
    }

    void knownTokens()
    {
        const WhisperTokenizer tokenizer(m_model);
        // The leading space belongs to the token, so " the" is a single id. These ids depend on
        // the vocabulary of the prepared model and must be revisited if that model changes.
        QCOMPARE(tokenizer.encode(" the"), QList<int>({ 262 }));
        QCOMPARE(tokenizer.special("<|startoftranscript|>"), 50257);
        QCOMPARE(tokenizer.special("<|endoftext|>"), 50256);
    }

    void recognisesAnUtterance()
    {
        QTemporaryDir dir;
        const SpeechSamples::Clip clip = SpeechSamples::synthesisePadded(
            dir.path(), "fox", "the quick brown fox jumps over the lazy dog");
        std::vector<float> samples;
        for (std::int16_t s : SpeechSamples::readWav(clip.path))
            samples.push_back(s / 32768.0f);
        const WhisperRecognizer recognizer(m_model, WhisperRecognizer::promptFor({}));
        const QString text = recognizer.recognise(samples);
        QVERIFY2(SpeechSamples::overlapShare(clip.text, text) >= 0.7, qPrintable(text));
        // No samples at all is valid input and gives an empty text.
        QVERIFY(recognizer.recognise({}).isEmpty());
    }

    // A hub folder that is not a whole Whisper model is refused with a sentence, never a crash.
    void conversionRefusesBadModels_data()
    {
        // Each value is an instruction that the test parses: an action, a space, then its target.
        // A new row must use a form handled there, or the model is copied undamaged.
        QTest::addColumn<QString>("damage");
        QTest::newRow("no config") << "remove config.json";
        QTest::newRow("not whisper") << "config bert";
        QTest::newRow("weights cut short") << "truncate model.safetensors";
        QTest::newRow("weights garbage") << "garbage model.safetensors";
        QTest::newRow("no vocabulary") << "remove vocab.json";
    }

    void conversionRefusesBadModels()
    {
        QFETCH(QString, damage);
        // The source files are expected in a folder named "hub" beside the prepared model. The
        // damage is done to a temporary copy, so the other tests keep an intact model.
        const QString hub = QFileInfo(m_model).dir().filePath("hub");
        QTemporaryDir copy;
        for (const QString &name : QDir(hub).entryList(QDir::Files)) {
            // Damaged weights are written straight to the copy: either the first third of the real
            // file or 4096 letters x. The continue is needed because QFile::copy refuses to
            // overwrite an existing file.
            if (name == "model.safetensors" && damage.endsWith("model.safetensors")) {
                QFile source(QDir(hub).filePath(name));
                QVERIFY(source.open(QIODevice::ReadOnly));
                QFile out(copy.filePath(name));
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(damage.startsWith("truncate") ? source.read(source.size() / 3)
                                                         : QByteArray(4096, 'x'));
                continue;
            }
            QVERIFY(QFile::copy(QDir(hub).filePath(name), copy.filePath(name)));
        }
        // Everything after the first space is the file name, so "remove vocab.json" deletes
        // vocab.json from the copy.
        if (damage.startsWith("remove"))
            QVERIFY(QFile::remove(copy.filePath(damage.section(' ', 1))));
        if (damage == "config bert") {
            QFile config(copy.filePath("config.json"));
            QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
            config.write(R"({"model_type": "bert", "d_model": 384})");
        }
        QTemporaryDir out;
        // Only a ModelError counts as a refusal; another exception type is not caught here. QFAIL
        // records the failure and returns, so the checks below are then skipped.
        try {
            exportWhisper(copy.path(), out.filePath("ready"));
            QFAIL("a damaged model was converted");
        } catch (const ModelError &e) {
            QVERIFY(QString::fromUtf8(e.what()).endsWith(u'.'));
        }
        // A refused conversion must not leave behind a folder that would later be taken for a
        // usable model.
        QVERIFY(!WhisperRecognizer::isModelFolder(out.filePath("ready")));
    }

private:
    QString m_model;
};

QTEST_GUILESS_MAIN(TestWhisperRecognizer)
#include "tst_whisperrecognizer.moc"
