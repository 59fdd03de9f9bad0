/*
 * Checks the speech decoder against the installed en-US model in three ways: the phones it builds
 * for single words, the terms it adds to its dictionary, and whether a reused decoder still hears
 * a recording as a new one does. The word and term tests share one decoder, loaded once, so a term
 * added stays in it for later tests. The stream test loads two decoders of its own and feeds
 * recordings through a helper, which cuts them into utterances by the decoder's voice detection
 * and joins the texts.
 */
#include "speechdecoder.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QtTest>

#include <memory>

// Qt Test runs the slots in the order they are declared, so the pronunciation rows see the shared
// decoder before addTerms has put "LLM" into its dictionary. Moving the slots changes what those
// rows test.
class TestSpeechDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = Transcriber::modelFolder();
        // A failed check here makes Qt Test skip the other slots, so none of them meets a null
        // m_decoder.
        QVERIFY2(
            SpeechDecoder::modelExists(folder), qPrintable("no en-US speech model in " + folder));
        m_decoder = std::make_unique<SpeechDecoder>(folder);
    }

    void pronunciation_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("phones"); // empty: none can be built

        QTest::newRow("dictionary word") << "prototype"
                                         << "P R OW T AH T AY P";
        QTest::newRow("capitalised dictionary word") << "Methodology"
                                                     << "M EH TH AH D AA L AH JH IY";
        // Letter by letter: L is "EH L", twice, and M is "EH M".
        QTest::newRow("acronym spelled") << "LLM"
                                         << "EH L EH L EH M";
        // The digit is read as a word after the letters: "JH IY", "P IY", "T IY", then "F AO R"
        // for 4.
        QTest::newRow("acronym with digit") << "GPT4"
                                            << "JH IY P IY T IY F AO R";
        QTest::newRow("hyphenated") << "Co-Design"
                                    << "K OW D IH Z AY N";
        QTest::newRow("camel case") << "GitHub"
                                    << "G IH T HH AH B";
        // The last capital of the run belongs to the word after it, so this splits into HTML,
        // which is spelled, and Parser, which is read.
        QTest::newRow("capital run then word") << "HTMLParser"
                                               << "EY CH T IY EH M EH L P AA R S ER";
        // Words the dictionary lacks: flite's letter-to-sound phones, stress dropped, "ax" as AH.
        QTest::newRow("missing word") << "usability"
                                      << "Y UW S AE B IH L IH T IY";
        QTest::newRow("missing word, capitalised") << "Kanban"
                                                   << "K AE N B AH N";
        QTest::newRow("missing name") << "Carrowfield"
                                      << "K AE R OW F IY L D";
        QTest::newRow("axr and ax") << "generalised"
                                    << "JH EH N ER AH L AY Z D";
        QTest::newRow("hyphen, missing part") << "Kestova-Design"
                                              << "K EH S T OW V AH D IH Z AY N";
        // Digits are read one at a time, not as a number: nine, zero, zero, one.
        QTest::newRow("hyphen and digits") << "ISO-9001"
                                           << "AY EH S OW N AY N Z IH R OW Z IH R OW W AH N";
        QTest::newRow("symbol") << "C++"
                                << "";
        QTest::newRow("not ASCII") << "naïve"
                                   << "";
    }
    void pronunciation()
    {
        QFETCH(QString, word);
        QFETCH(QString, phones);
        // The shared decoder is only asked here, through an optional, so a word without phones is
        // a result and not an error.
        const auto built = m_decoder->pronunciation(word);
        if (phones.isEmpty())
            QVERIFY2(!built, qPrintable(built.value_or(QString())));
        else
            QCOMPARE(built.value_or(QStringLiteral("<none>")), phones);
    }

    void addTermsAddsOnlyWhatTheDictionaryLacks()
    {
        const QStringList terms { "LLM", "API", "prototype", "Design Science Research", "EDI",
            "SDG", "QVI", "stakeholder", "Carrowfield", "LLM" };
        // The result keeps the order of the input and names a repeated term once, at its first
        // place.
        const QStringList added = m_decoder->addTerms(terms);
        // "API", "EDI" and the ordinary words are in the dictionary; "LLM" comes twice.
        QCOMPARE(added, (QStringList { "LLM", "SDG", "QVI", "Carrowfield" }));
        QCOMPARE(m_decoder->lookup("LLM").value_or(QString()), QStringLiteral("EH L EH L EH M"));
        // The first call left its terms in the dictionary, so the same list now has nothing to
        // add.
        QCOMPARE(m_decoder->addTerms(terms), QStringList());
    }

    // A decoder reused for another stream decodes it as a freshly loaded one would: what it
    // adapted to in earlier streams is forgotten.
    void eachStreamStartsFromTheModel()
    {
        const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");
        QStringList clips;
        // The last clip is the one compared, and the four before it give the reused decoder
        // something else to adapt to.
        for (const char *id : { "0870", "0880", "0890", "0920", "0930" })
            clips << data + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(id);
        QVERIFY2(QFile::exists(clips.front()), "pocketsphinx-testdata is not installed");

        SpeechDecoder fresh(Transcriber::modelFolder());
        const QString first = decodeStream(fresh, clips.back());
        QVERIFY(!first.isEmpty());
        SpeechDecoder reused(Transcriber::modelFolder());
        // The reused decoder hears all five clips here and then the last one again below, so that
        // is its sixth stream.
        for (const QString &clip : clips)
            decodeStream(reused, clip);
        QCOMPARE(decodeStream(reused, clips.back()), first);
    }

private:
    // The whole file as one stream, cut into utterances where the voice stops.
    static QString decodeStream(SpeechDecoder &decoder, const QString &wav)
    {
        const std::vector<std::int16_t> samples = SpeechSamples::readWav(wav);
        QStringList texts;
        decoder.startStream();
        decoder.startUtterance();
        bool speaking = false;
        constexpr std::size_t chunk = 1600;
        for (std::size_t at = 0; at < samples.size(); at += chunk) {
            // The last chunk may be shorter: 4000 samples go in as 1600, 1600 and 800.
            decoder.process(samples.data() + at, std::min(chunk, samples.size() - at));
            // An utterance ends only at silence that follows speech. Silence at the start of the
            // file leaves the first one open.
            if (decoder.inSpeech()) {
                speaking = true;
            } else if (speaking) {
                texts << decoder.endUtterance().text;
                decoder.startUtterance();
                speaking = false;
            }
        }
        // One utterance is still open after the loop. Without this call, speech that runs to the
        // end of the file would be lost.
        texts << decoder.endUtterance().text;
        // An utterance without text would leave a double space, which simplified() removes, so the
        // comparison sees words only.
        return texts.join(u' ').simplified();
    }

    std::unique_ptr<SpeechDecoder> m_decoder;
};

QTEST_GUILESS_MAIN(TestSpeechDecoder)
#include "tst_speechdecoder.moc"
