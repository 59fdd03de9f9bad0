#include "deliverymeasure.h"
#include "recognitionvocabulary.h"

#include <QtTest>

namespace {

TranscriptSegment segment(double start, double end, const QString &text,
    const QString &phase = QStringLiteral("presentation"))
{
    TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.text = text;
    s.phase = phase;
    return s;
}

QString repeated(const QString &word, int times)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words.append(word);
    return words.join(QLatin1Char(' '));
}

using Counts = QMap<QString, qint64>;

} // namespace

class TestDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptySessionMeasuresNothing()
    {
        VivaSession session;
        session.targetPresentationMinutes = 15;
        const DeliveryStats stats = DeliveryMeasure::compute(session, 0);
        QCOMPARE(stats.presentationWords, 0);
        QCOMPARE(stats.wordsPerMinute, 0.0);
        QCOMPARE(stats.fillerCount, 0);
        QVERIFY(stats.fillerBreakdown.isEmpty());
        QCOMPARE(stats.targetPresentationMinutes, 15.0);
    }

    void rate_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("words");
        QTest::addColumn<double>("expected");
        QTest::newRow("ten seconds is too short") << 10.0 << 30 << 0.0;
        QTest::newRow("eight seconds") << 8.0 << 30 << 0.0;
        QTest::newRow("ninety seconds") << 90.0 << 180 << 120.0;
        QTest::newRow("no speech") << 60.0 << 0 << 0.0;
    }
    void rate()
    {
        QFETCH(double, seconds);
        QFETCH(int, words);
        QFETCH(double, expected);
        VivaSession session;
        session.presentationEndedAt = seconds;
        if (words > 0) {
            // Words spread over two segments, separated by line breaks and tabs too.
            session.transcript.append(segment(0, 1, repeated(QStringLiteral("word"), words - 1)));
            session.transcript.append(segment(1, 2, QStringLiteral("\tlast\n")));
        }
        // Answers add nothing to the presentation's words.
        session.transcript.append(segment(100, 101, QStringLiteral("answer words"), "qa"));
        const DeliveryStats stats = DeliveryMeasure::compute(session, 999);
        QCOMPARE(stats.presentationSeconds, seconds);
        QCOMPARE(stats.presentationWords, words);
        QCOMPARE(stats.wordsPerMinute, expected);
    }

    void presentationLengthFallsBackToElapsed()
    {
        VivaSession session;
        QCOMPARE(DeliveryMeasure::compute(session, 42.5).presentationSeconds, 42.5);
    }

    void fillers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Counts>("expected");
        QTest::newRow("case and punctuation folded")
            << "Um, well, I mean... UM" << Counts { { "um", 2 }, { "i mean", 1 } };
        QTest::newRow("fillers inside words do not count")
            << "drum umbrella herb error" << Counts {};
        QTest::newRow("er on its own") << "er, the result" << Counts { { "er", 1 } };
        QTest::newRow("back to back share a space") << "um um um" << Counts { { "um", 2 } };
        QTest::newRow("comma breaks a phrase") << "you, know" << Counts {};
        QTest::newRow("multi-word phrase")
            << "you know, sort of, kind of"
            << Counts { { "you know", 1 }, { "sort of", 1 }, { "kind of", 1 } };
        QTest::newRow("line break and digits become spaces")
            << "basically\nactually2literally"
            << Counts { { "basically", 1 }, { "actually", 1 }, { "literally", 1 } };
        QTest::newRow("apostrophes are kept") << "um's uh" << Counts { { "uh", 1 } };
    }
    void fillers()
    {
        QFETCH(QString, text);
        QFETCH(Counts, expected);
        QCOMPARE(DeliveryMeasure::countFillers(text), expected);
    }

    void fillersCountAnswersToo()
    {
        VivaSession session;
        session.transcript = { segment(0, 1, "um so"), segment(50, 51, "uh, um", "qa") };
        const DeliveryStats stats = DeliveryMeasure::compute(session, 60);
        QCOMPARE(stats.fillerCount, 3);
        QCOMPARE(stats.fillerBreakdown.value("um"), 2);
        QCOMPARE(stats.fillerBreakdown.value("uh"), 1);
        // Joining segments with a space keeps the last word of one apart from the next.
        session.transcript = { segment(0, 1, "so um"), segment(1, 2, "so") };
        QCOMPARE(DeliveryMeasure::compute(session, 60).fillerBreakdown.value("um"), 1);
    }

    void longPauses_data()
    {
        QTest::addColumn<double>("nextStart");
        QTest::addColumn<int>("expected");
        QTest::newRow("four seconds is no pause") << 14.0 << 0;
        QTest::newRow("four and a half") << 14.5 << 1;
    }
    void longPauses()
    {
        QFETCH(double, nextStart);
        QFETCH(int, expected);
        VivaSession session;
        session.transcript = { segment(5, 10, "a"), segment(20, 21, "answer", "qa"),
            segment(nextStart, nextStart + 1, "b"), segment(60, 61, "later answer", "qa") };
        QCOMPARE(DeliveryMeasure::compute(session, 0).longPauses, expected);
    }

    void screensAndAnswers()
    {
        VivaSession session;
        for (const char *phase : { "presentation", "qa", "presentation" }) {
            SlideCapture slide;
            slide.phase = QString::fromLatin1(phase);
            session.slides.append(slide);
        }
        QATurn answered1;
        answered1.answer = "one two three";
        answered1.answeredAt = 10;
        answered1.answerSeconds = 4;
        QATurn answered2;
        answered2.answer = " four\nfive ";
        answered2.answeredAt = 20;
        QATurn open;
        open.answer = "not counted at all";
        session.turns = { answered1, open, answered2 };
        const DeliveryStats stats = DeliveryMeasure::compute(session, 0);
        QCOMPARE(stats.slidesShown, 2);
        QCOMPARE(stats.qaTurns, 2);
        QCOMPARE(stats.avgAnswerWords, 2.5);
        QCOMPARE(stats.avgAnswerSeconds, 2.0);
    }

    void vocabulary_data()
    {
        QTest::addColumn<QString>("materials");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("empty") << QString() << QStringList {};
        QTest::newRow("fixed term stays in place, GPT4 added") << repeated("API", 5) + " "
                + repeated("GPT4", 3) + " " + repeated("Twice", 2) + " "
                + repeated("AI", 10) << QStringList { "GPT4" };
        QTest::newRow("hyphenated names") << repeated("Co-Design", 3) + " "
                + repeated("Human-centred", 4) + " "
                + repeated("co-design", 5) << QStringList { "Human-centred", "Co-Design" };
        QTest::newRow("document name tags count")
            << "<document name=\"NOTES.md\">\nNOTES NOTES\n</document>" << QStringList { "NOTES" };
        QTest::newRow("equal counts keep first appearance")
            << "ZED ALPHA MID ALPHA ZED MID ZED ALPHA MID" << QStringList { "ZED", "ALPHA", "MID" };
        QTest::newRow("case-sensitive distinct terms")
            << "SQLite SQLITE SQLite SQLITE SQLite SQLITE SQLite"
            << QStringList { "SQLite", "SQLITE" };
    }
    void vocabulary()
    {
        QFETCH(QString, materials);
        QFETCH(QStringList, added);
        QCOMPARE(RecognitionVocabulary::fromMaterials(materials),
            RecognitionVocabulary::fixedTerms + added);
    }

    void vocabularyTakesTheSixtyMostFrequent()
    {
        QString materials;
        // 70 terms; term Tn occurs 3 + n times, so the 60 most frequent are T69 down to T10.
        for (int n = 0; n < 70; ++n)
            materials += repeated(QStringLiteral("T%1X").arg(n), 3 + n) + QLatin1Char(' ');
        const QStringList vocabulary = RecognitionVocabulary::fromMaterials(materials);
        QCOMPARE(vocabulary.size(), 71);
        QCOMPARE(vocabulary.at(11), "T69X");
        QCOMPARE(vocabulary.last(), "T10X");
        QCOMPARE(RecognitionVocabulary::fixedTerms.size(), 11);
    }
};

QTEST_GUILESS_MAIN(TestDelivery)
#include "tst_delivery.moc"
