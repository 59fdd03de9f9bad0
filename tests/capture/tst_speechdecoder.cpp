#include "speechdecoder.h"
#include "transcriber.h"

#include <QtTest>

#include <memory>

class TestSpeechDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = Transcriber::modelFolder();
        // A failure here keeps the other tests from running, so none of them meets a null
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
        QTest::newRow("acronym spelled") << "LLM"
                                         << "EH L EH L EH M";
        QTest::newRow("acronym with digit") << "GPT4"
                                            << "JH IY P IY T IY F AO R";
        QTest::newRow("hyphenated") << "Co-Design"
                                    << "K OW D IH Z AY N";
        QTest::newRow("camel case") << "GitHub"
                                    << "G IH T HH AH B";
        QTest::newRow("capital run then word") << "HTMLParser"
                                               << "EY CH T IY EH M EH L P AA R S ER";
        QTest::newRow("unknown name") << "Carrowfield"
                                      << "";
        QTest::newRow("unknown part") << "Kestova-Design"
                                      << "";
        QTest::newRow("symbol") << "C++"
                                << "";
    }
    void pronunciation()
    {
        QFETCH(QString, word);
        QFETCH(QString, phones);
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
        const QStringList added = m_decoder->addTerms(terms);
        // "API", "EDI" and the ordinary words are in the dictionary; "Carrowfield" has no
        // pronunciation; "LLM" comes twice.
        QCOMPARE(added, (QStringList { "LLM", "SDG", "QVI" }));
        QCOMPARE(m_decoder->lookup("LLM").value_or(QString()), QStringLiteral("EH L EH L EH M"));
        QCOMPARE(m_decoder->addTerms(terms), QStringList());
    }

private:
    std::unique_ptr<SpeechDecoder> m_decoder;
};

QTEST_GUILESS_MAIN(TestSpeechDecoder)
#include "tst_speechdecoder.moc"
