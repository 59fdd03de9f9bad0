/*
 * Builds small Piper voice folders in a temporary directory, runs preparePiperVoice on them and
 * reads back what it wrote or why it refused. The helpers produce a valid one-node model and a
 * matching settings object; the refusal test spoils one thing in them per data row, so the message
 * can be tied to that one damage. The successful runs compare metadata, token table and settings
 * file with values traced from the same helpers. The last test does the same checks on a real
 * voice obtained through NeuralModel.
 */
#include "modelerror.h"
#include "neuralmodel.h"
#include "onnxgraph.h"
#include "onnxmetadata.h"
#include "piperprepare.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A model ONNX Runtime could load: one graph that passes its input through.
QByteArray tinyModel(const std::map<std::string, std::string> &metadata = {})
{
    // With no metadata given the graph carries none, so whatever readOnnxMetadata later finds must
    // have been added by the preparation.
    OnnxGraph graph;
    graph.addInput("input", OnnxGraph::Type::float32, { 1, "n" });
    graph.node("Identity", { "input" }, { "output" });
    graph.addOutput("output", OnnxGraph::Type::float32, { 1, "n" });
    // The metadata is set before serialize(), so it becomes part of the model bytes the
    // preparation is given.
    for (const auto &[key, value] : metadata)
        graph.setMetadata(key, value);
    return graph.serialize();
}

// The valid baseline: tests change or remove single entries of the returned copy, so an entry
// added here takes part in every run that uses it.
QJsonObject settings()
{
    QJsonObject map;
    // A symbol's position is its id: "_" becomes 0, the space 3, "a" 4 and the schwa 6. The
    // expected tokens.txt below depends on this order.
    const QStringList symbols { "_", "^", "$", " ", "a", "b", "\u0259" };
    for (int id = 0; id < symbols.size(); ++id)
        map.insert(symbols[id], QJsonArray { id });
    // num_symbols is larger than the seven entries of the map, and a voice like that has to be
    // accepted.
    return QJsonObject {
        { "dataset", "tester" },
        { "audio", QJsonObject { { "sample_rate", 22050 }, { "quality", "high" } } },
        { "espeak", QJsonObject { { "voice", "en" } } },
        { "language", QJsonObject { { "code", "en_GB" }, { "name_english", "English" } } },
        { "inference",
            QJsonObject { { "noise_scale", 0.667 }, { "length_scale", 1 }, { "noise_w", 0.8 } } },
        { "phoneme_type", "espeak" },
        { "phoneme_id_map", map },
        { "num_symbols", 256 },
        { "num_speakers", 1 },
    };
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// Counts overlapping matches too, as the search resumes one byte after the last hit: "aa" occurs
// twice in "aaa". A needle that is not there gives 0, because indexOf returns -1 at once.
int occurrences(const QByteArray &haystack, const QByteArray &needle)
{
    int count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++count;
    return count;
}

} // namespace

// Turning a Piper voice as the hub publishes it into the files sherpa-onnx loads.
class TestPiperPrepare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preparesWhatSherpaReads()
    {
        // Nothing here creates the hub or ready folder: the test relies on writeFile for the first
        // and on the preparation for the second.
        QTemporaryDir dir;
        const QByteArray model = tinyModel();
        writeFile(dir.filePath("hub/en_GB-tester-high.onnx"), model);
        writeFile(dir.filePath("hub/en_GB-tester-high.onnx.json"), json(settings()));

        preparePiperVoice(dir.filePath("hub"), dir.filePath("ready"));

        // The prepared model keeps the file name it had in the hub folder.
        const QString prepared = dir.filePath("ready/en_GB-tester-high.onnx");
        // Numbers become strings here: 22050 comes from audio.sample_rate and 1 from num_speakers.
        // The language is name_english, not the code en_GB, and the voice is espeak.voice. The
        // other three values have no counterpart in the settings.
        const std::map<std::string, std::string> expected {
            { "model_type", "vits" },
            { "comment", "piper" },
            { "sample_rate", "22050" },
            { "n_speakers", "1" },
            { "language", "English" },
            { "voice", "en" },
            { "add_blank", "0" },
        };
        // The whole map is compared, so an extra key fails the test just as a missing one does.
        QCOMPARE(readOnnxMetadata(prepared), expected);
        // The model itself is unchanged: the metadata follows it.
        QVERIFY(readFile(prepared).startsWith(model));
        // The lines follow the ids. QJsonObject hands out its keys sorted by character, which
        // would put the space first, so the order must come from sorting by id. The line for the
        // space is the symbol itself, a separating space and the 3.
        QCOMPARE(readFile(dir.filePath("ready/tokens.txt")),
            QByteArray("_ 0\n^ 1\n$ 2\n  3\na 4\nb 5\n\u0259 6\n"));
        // The settings are expected byte for byte, not parsed and written again.
        QCOMPARE(readFile(dir.filePath("ready/en_GB-tester-high.onnx.json")),
            readFile(dir.filePath("hub/en_GB-tester-high.onnx.json")));
        // The downloaded files stay as they were, for a later check.
        QCOMPARE(readFile(dir.filePath("hub/en_GB-tester-high.onnx")), model);
    }

    // Where the model and the settings disagree the model wins, and only the keys it lacks are
    // filled in.
    void metadataTheModelHasIsKept()
    {
        // The model says 16000 while settings() says 22050, so the value found afterwards shows
        // which of the two was used.
        QTemporaryDir dir;
        writeFile(dir.filePath("hub/v.onnx"),
            tinyModel({ { "sample_rate", "16000" }, { "comment", "piper 1.2" } }));
        writeFile(dir.filePath("hub/v.onnx.json"), json(settings()));

        preparePiperVoice(dir.filePath("hub"), dir.filePath("ready"));

        const std::map<std::string, std::string> metadata
            = readOnnxMetadata(dir.filePath("ready/v.onnx"));
        QCOMPARE(metadata.at("sample_rate"), std::string("16000"));
        QCOMPARE(metadata.at("comment"), std::string("piper 1.2"));
        // This key was not in the model, so having some metadata already must not stop the rest
        // from being added.
        QCOMPARE(metadata.at("n_speakers"), std::string("1"));
        // The metadata is read into a std::map, which holds one value per key and would hide a
        // repeated entry. Counting the key names in the raw bytes shows it.
        const QByteArray bytes = readFile(dir.filePath("ready/v.onnx"));
        QCOMPARE(occurrences(bytes, "sample_rate"), 1);
        QCOMPARE(occurrences(bytes, "comment"), 1);
    }

    void unusableVoicesAreRefused_data()
    {
        // A small command that unusableVoicesAreRefused() carries out: either a fixed phrase, or a
        // first word followed by a space and an argument.
        QTest::addColumn<QString>("damage");
        // A fragment of the error text rather than all of it, so the wording around it may change.
        QTest::addColumn<QString>("message");

        QTest::newRow("no model") << "remove v.onnx"
                                  << "does not hold exactly one voice model";
        QTest::newRow("two models") << "second model"
                                    << "does not hold exactly one voice model";
        QTest::newRow("no settings") << "remove v.onnx.json"
                                     << "settings file v.onnx.json is missing";
        // What follows "settings " becomes the whole file, here an object that breaks off after
        // its first key.
        QTest::newRow("settings not JSON") << "settings {\"audio\": "
                                           << "v.onnx.json is damaged";
        // This is valid JSON, but a list where an object is needed, so parsing without an error is
        // not enough.
        QTest::newRow("settings a list") << "settings []"
                                         << "v.onnx.json is damaged";
        QTest::newRow("no sample rate") << "without audio"
                                        << "is not a Piper voice's";
        QTest::newRow("text phonemes") << "phoneme_type text"
                                       << "cannot speak with";
        QTest::newRow("no phonemizer voice") << "without espeak"
                                             << "names no phonemizer voice";
        // A name containing path separators gets the same refusal as a missing name.
        QTest::newRow("phonemizer voice as a path") << "espeak ../../etc/x"
                                                    << "names no phonemizer voice";
        QTest::newRow("phoneme of two ids") << "two ids"
                                            << "phoneme table";
        QTest::newRow("phoneme of two letters") << "two letters"
                                                << "phoneme table";
        QTest::newRow("no padding symbol") << "without _"
                                           << "phoneme table";
        QTest::newRow("model cut short") << "cut model"
                                         << "v.onnx is damaged";
        QTest::newRow("model not a model") << "garbage model"
                                           << "v.onnx is damaged";
        // This model is well formed and differs only in its comment, so it must be refused for its
        // kind and not as damaged.
        QTest::newRow("model of another kind") << "coqui model"
                                               << "is not a Piper voice model";
    }

    void unusableVoicesAreRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QDir hub(dir.filePath("hub"));
        QJsonObject config = settings();
        QByteArray model = tinyModel();
        QByteArray settingsText;
        if (damage == "without audio")
            config.remove("audio");
        if (damage == "phoneme_type text")
            config["phoneme_type"] = "text";
        if (damage == "without espeak")
            config.remove("espeak");
        // section(' ', 1) returns all that follows the first space, here "../../etc/x". The phrase
        // "without espeak" does not begin with "espeak " and so does not get here.
        if (damage.startsWith("espeak "))
            config["espeak"] = QJsonObject { { "voice", damage.section(' ', 1) } };
        // toObject() returns a copy, so the changed map has to be put back into config below or
        // the damage would be lost.
        QJsonObject map = config["phoneme_id_map"].toObject();
        if (damage == "two ids")
            map["a"] = QJsonArray { 4, 5 };
        // Id 9 is not used by another symbol, which leaves the two-letter key as the only thing
        // wrong.
        if (damage == "two letters")
            map["ab"] = QJsonArray { 9 };
        if (damage == "without _")
            map.remove("_");
        config["phoneme_id_map"] = map;
        if (damage == "cut model")
            model.truncate(model.size() - 10);
        // Every byte has its high bit set, so a protobuf number read from here never comes to an
        // end.
        if (damage == "garbage model")
            model = QByteArray(4096, '\xff');
        if (damage == "coqui model")
            model = tinyModel({ { "comment", "coqui" } });
        // "settings " is nine characters long, so mid(9) keeps just the argument: "settings []"
        // writes "[]".
        settingsText = damage.startsWith("settings ") ? damage.mid(9).toUtf8() : json(config);
        writeFile(hub.filePath("v.onnx"), model);
        writeFile(hub.filePath("v.onnx.json"), settingsText);
        // The second model is a full copy of the valid one, so only the number of models is wrong.
        if (damage == "second model")
            writeFile(hub.filePath("w.onnx"), model);
        // Removal comes after both files are written. Checking its result catches a row that names
        // a file which does not exist.
        if (damage.startsWith("remove "))
            QVERIFY(QFile::remove(hub.filePath(damage.section(' ', 1))));

        // Only ModelError counts as a refusal; another exception leaves this function and fails
        // the test.
        try {
            preparePiperVoice(hub.path(), dir.filePath("ready"));
            QFAIL("an unusable voice was prepared");
        } catch (const ModelError &e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(what.contains(message), qPrintable(what));
            // The text has to be a full sentence, not just contain the expected fragment.
            QVERIFY(what.endsWith(u'.'));
        }
        // A refused voice must not leave a model in the ready folder, where it could pass for a
        // prepared one.
        QVERIFY(!QFile::exists(dir.filePath("ready/v.onnx")));
    }

    // The real voice, as the hub publishes it at the pinned revision.
    void preparesTheCoriVoice()
    {
        QString ready;
        // An exception becomes a failure that carries its own message, such as the reason the
        // voice could not be prepared.
        try {
            ready = NeuralModel::preparedVoice();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        const std::map<std::string, std::string> metadata
            = readOnnxMetadata(QDir(ready).filePath("en_GB-cori-high.onnx"));
        QCOMPARE(metadata.at("sample_rate"), std::string("22050"));
        QCOMPARE(metadata.at("n_speakers"), std::string("1"));
        QCOMPARE(metadata.at("comment"), std::string("piper"));
        QCOMPARE(metadata.at("voice"), std::string("en"));
        // The file ends with a line break, so split() returns one entry more than there are
        // symbols.
        const QList<QByteArray> tokens = readFile(QDir(ready).filePath("tokens.txt")).split('\n');
        // 157 symbols, and the line after the last one is empty.
        QCOMPARE(tokens.size(), 158);
        QVERIFY(tokens.contains("  3"));
        QVERIFY(tokens.contains("\u0259 59"));
    }
};

// No test here needs a GUI, so a core application is enough. The moc file is included because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPiperPrepare)
#include "tst_piperprepare.moc"
