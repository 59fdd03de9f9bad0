#include "espeakphonemizer.h"
#include "modelerror.h"

#include <QtTest>

namespace {

QString text(const std::u32string &phonemes)
{
    return QString::fromUcs4(phonemes.data(), qsizetype(phonemes.size()));
}

} // namespace

// Text as the phonemes Piper voices were trained on: espeak-ng's IPA with the punctuation that
// shapes the voice's pauses and questions.
class TestEspeakPhonemizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phonemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Decomposed: "ɜː" stays, a precomposed letter with a mark would not.
        QTest::newRow("clause and sentence") << "Hello, world."
                                             << "həlˈəʊ, wˈɜːld.";
        QTest::newRow("question") << "Why?"
                                  << "wˈaɪ?";
        QTest::newRow("exclamation in quotes") << "He said \"stop!\""
                                               << "hiː sˈɛd stˈɒp!";
        QTest::newRow("semicolon and colon") << "Yes; no: maybe."
                                             << "jˈɛs; nˈəʊ: mˈeɪbiː.";
        QTest::newRow("no final punctuation") << "thank you"
                                              << "θˈaŋk juː";
        QTest::newRow("white space collapsed") << "  thank \n you  "
                                               << "θˈaŋk juː";
        QTest::newRow("blank") << " \n "
                               << "";
    }

    void phonemes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const EspeakPhonemizer phonemizer("en");
        QCOMPARE(::text(phonemizer.phonemes(text)), expected);
    }

    void aDecimalPointIsNoClause()
    {
        const EspeakPhonemizer phonemizer("en");
        const QString phonemes = text(phonemizer.phonemes("It rose by 3.5 percent."));
        QVERIFY2(phonemes.count(u'.') == 1 && phonemes.endsWith(u'.'), qPrintable(phonemes));
        QVERIFY2(!phonemes.contains(u','), qPrintable(phonemes));
    }

    void voicesTakeTurns()
    {
        // espeak-ng has one voice at a time for the whole program.
        const EspeakPhonemizer british("en");
        const EspeakPhonemizer american("en-us");
        const QString word = QStringLiteral("tomato");
        const QString first = text(british.phonemes(word));
        QVERIFY(first != text(american.phonemes(word)));
        QCOMPARE(text(british.phonemes(word)), first);
    }

    void unknownVoiceIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(ModelError, EspeakPhonemizer("xx-no-such-voice"));
    }
};

QTEST_GUILESS_MAIN(TestEspeakPhonemizer)
#include "tst_espeakphonemizer.moc"
