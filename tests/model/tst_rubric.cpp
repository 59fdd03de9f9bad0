/*
 * Checks the rubric model on plain data without a GUI: the built-in rubric, prompt text, weighted
 * mark, validation messages, name lookup and JSON decoding. The validation rows start from
 * validRubric(), which yields no findings, and break the part under test. A slot ending in _data
 * fills a table that Qt Test feeds row by row to the slot of the same name, where QFETCH reads the
 * columns. Messages are compared as whole strings and in order, so a change of wording or sequence
 * in the model fails here.
 */
#include "lenses.h"
#include "rubric.h"

#include <QtTest>

namespace {

// The braces fill RubricCriterion by position, so this depends on the order of its fields. The
// default descriptor is not empty, which keeps the missing-descriptor warning out of rows that
// test something else.
RubricCriterion criterion(const QString &id, const QString &name, double weight,
    const QString &descriptor = QStringLiteral("d"), QMap<QString, QString> bands = {})
{
    return { id, name, weight, descriptor, bands };
}

QMap<QString, QString> goodBandMarks()
{
    return { { "Fail", "0-29" }, { "Marginal fail", "30-39" }, { "Pass", "40-49" },
        { "Satisfactory", "50-59" }, { "Good", "60-69" }, { "Very good", "70-79" },
        { "Exceptional", "80-100" } };
}

// The baseline must stay without findings: distinct lowercase ids, names filled in, 0.5 + 0.5 = 1
// and a range for each band. A finding added here would surface in the validation rows built on
// it.
Rubric validRubric()
{
    Rubric r;
    r.module = "M";
    r.bandMarks = goodBandMarks();
    r.criteria = { criterion("a", "A", 0.5), criterion("b", "B", 0.5) };
    return r;
}

CriterionScore score(const QString &id, qint64 mark)
{
    CriterionScore s;
    s.id = id;
    s.mark = mark;
    return s;
}

} // namespace

class TestRubric : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtinIsCleanAndComplete()
    {
        const Rubric &r = Rubric::builtin();
        const Rubric::Validation v = r.validation();
        QVERIFY2(v.errors.isEmpty(), qPrintable(v.errors.join('\n')));
        QVERIFY2(v.warnings.isEmpty(), qPrintable(v.warnings.join('\n')));
        // The same address on a second call shows that builtin() hands out one lasting object, not
        // a fresh copy.
        QCOMPARE(&Rubric::builtin(), &r);
        QVERIFY(r.module.startsWith("5PRJX047K Final Project"));
        const auto graded = r.graded();
        QVERIFY(graded.size() >= 6 && graded.size() <= 8);
        QCOMPARE(r.gates().size(), 1);
        QCOMPARE(r.gates().first().weight, 0.0);
        QVERIFY(std::any_of(graded.begin(), graded.end(),
            [](const RubricCriterion &c) { return c.id == "delivery"; }));
        for (const RubricCriterion &c : graded) {
            QVERIFY(!c.descriptor.isEmpty());
            // The loop runs over bandOrder and not over the map's keys, so a missing band is
            // caught too: value() then returns an empty string.
            for (const QString &band : Rubric::bandOrder)
                QVERIFY2(!c.bands.value(band).isEmpty(), qPrintable(c.id + " " + band));
        }
        for (const char *lo : { "LO1", "LO2", "LO3", "LO4", "LO5" }) {
            QVERIFY(std::any_of(
                r.thresholds.begin(), r.thresholds.end(), [&](const Rubric::Threshold &t) {
                    return t.range.contains(lo) || t.meaning.contains(lo);
                }));
        }
    }

    // Compares the whole text, down to spaces and blank lines. Bands follow the band order; one
    // without a range keeps its name and a trailing space, as in "Marginal fail ;", and the
    // unknown "Bonus" is dropped.
    void promptTextGolden()
    {
        Rubric r;
        r.module = "Final Project";
        r.bandMarks = { { "Fail", "0-29" }, { "Pass", "40-49" }, { "Bonus", "101-200" } };
        // 0.125 is 12.5%, printed as 13%. "Good" has no text and "Bonus" is unknown, so two
        // bullets remain. Weights of 0 and -0.2 both read as gates, and the empty descriptor still
        // takes up its line.
        r.criteria = {
            criterion("design", "Design", 0.125, "How it was designed.",
                { { "Pass", "Some design" }, { "Good", "" }, { "Exceptional", "Superb" },
                    { "Bonus", "ignored" } }),
            criterion("ethics", "Ethics form", 0, ""),
            criterion("neg", "Negative", -0.2, "Gate too."),
        };
        r.thresholds = { { "70-100", "First" }, { "LO1", "Define a problem" } };
        const QString expected = QString::fromUtf8(
            "MODULE: Final Project\n"
            "Band \u2192 mark range: Fail 0-29; Marginal fail ; Pass 40-49; Satisfactory ; Good ; "
            "Very good ; Exceptional \n\n"
            "### [design] Design \u2014 weight 13%\n"
            "How it was designed.\n"
            "- Pass: Some design\n"
            "- Exceptional: Superb\n"
            "\n"
            "### [ethics] Ethics form \u2014 pass/fail gate, not in the mark\n"
            "\n"
            "\n"
            "### [neg] Negative \u2014 pass/fail gate, not in the mark\n"
            "Gate too.\n"
            "\n"
            "### Overall grade thresholds and learning outcomes\n"
            "- 70-100: First\n"
            "- LO1: Define a problem\n");
        QCOMPARE(r.promptText(), expected);
    }

    void promptTextWithoutCriteria()
    {
        Rubric r;
        r.module = "X";
        QCOMPARE(r.promptText(),
            QString::fromUtf8("MODULE: X\nBand \u2192 mark range: Fail ; Marginal fail ; Pass ; "
                              "Satisfactory ; Good ; Very good ; Exceptional \n\n"
                              "### Overall grade thresholds and learning outcomes\n"));
        // No weight is available to divide by, and the result is 0 rather than a division by zero.
        QCOMPARE(r.weightedMark({ score("a", 90) }), 0.0);
        // A total of 0% gives this error without the warning about 100%. All the ranges are
        // missing, yet just the first band is reported.
        QCOMPARE(r.validation().errors,
            QStringList { "At least one criterion needs a weight above 0%." });
        QCOMPARE(
            r.validation().warnings, QStringList { "Band \"Fail\" has no mark range like 60-69." });
    }

    void weightedMark_data()
    {
        QTest::addColumn<QList<double>>("weights");
        QTest::addColumn<QList<CriterionScore>>("scores");
        QTest::addColumn<double>("expected");
        // (40 + 10) / 0.75 is about 66.7; without the division it would be 50.
        QTest::newRow("not divided by one")
            << QList<double> { 0.5, 0.25 }
            << QList<CriterionScore> { score("c0", 80), score("c1", 40) }
            << (80 * 0.5 + 40 * 0.25) / 0.75;
        // 80 * 0.5 / 0.5 = 80. Counting the missing c1 as zero would give 40 / 0.75, about 53.3.
        QTest::newRow("missing score counts in neither")
            << QList<double> { 0.5, 0.25 } << QList<CriterionScore> { score("c0", 80) } << 80.0;
        // 60 * 0.5 / 0.5 = 60. With c2 let in at -0.2 the divisor would shrink to 0.3 and the
        // result rise to 100; with the later c0 it would be 10.
        QTest::newRow("gates and strangers ignored, first duplicate wins")
            << QList<double> { 0.5, 0.0, -0.2 }
            << QList<CriterionScore> { score("c1", 0), score("c2", 0), score("depth", 0),
                   score("c0", 60), score("c0", 10) }
            << 60.0;
        QTest::newRow("no scores") << QList<double> { 1.0 } << QList<CriterionScore> {} << 0.0;
    }

    void weightedMark()
    {
        QFETCH(QList<double>, weights);
        QFETCH(QList<CriterionScore>, scores);
        QFETCH(double, expected);
        Rubric r;
        for (int i = 0; i < weights.size(); ++i)
            r.criteria.append(criterion(QString("c%1").arg(i), "n", weights[i]));
        // qFuzzyCompare() is relative and of no use against zero; adding 1 to both sides makes the
        // expected 0.0 comparable.
        QVERIFY(qFuzzyCompare(r.weightedMark(scores) + 1, expected + 1));
    }

    // A row stores a copy of the rubric, so r can be changed and reused for the next one. An empty
    // errors or warnings column is a demand too: nothing may be reported there.
    void validation_data()
    {
        QTest::addColumn<Rubric>("rubric");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("valid") << validRubric() << QStringList {} << QStringList {};

        Rubric r = validRubric();
        // Space, tab and no-break space count as blank, while the line break in the next row does
        // not.
        r.module = " \t\u00a0";
        QTest::newRow("module of spaces and tabs")
            << r << QStringList { "Give the rubric a name." } << QStringList {};
        r.module = "\n";
        QTest::newRow("module of a line break") << r << QStringList {} << QStringList {};

        r = validRubric();
        // All three ids break the rule, but the message names just the first. The weights add up
        // to 1 to keep the weight warning away.
        r.criteria = { criterion("Upper", "A", 0.5), criterion("", "B", 0.25),
            criterion("has space", "C", 0.25) };
        QTest::newRow("first bad id only")
            << r
            << QStringList { QString::fromUtf8(
                   "ID \"Upper\" \u2014 use lowercase letters, digits, - or _ only.") }
            << QStringList {};

        r = validRubric();
        r.criteria
            = { criterion("x", "A", 0.3), criterion("x", "B", 0.3), criterion("x", "C", 0.4) };
        QTest::newRow("three share an id")
            << r << QStringList { "Two criteria share the same ID." } << QStringList {};

        r = validRubric();
        // Unlike bad ids, missing names are reported one by one, and a gate needs a name as well.
        r.criteria
            = { criterion("a", " ", 0.5), criterion("b", "B", 0.5), criterion("c", "\t", 0) };
        QTest::newRow("names missing")
            << r << QStringList { "Criterion \"a\" has no name.", "Criterion \"c\" has no name." }
            << QStringList {};

        r = validRubric();
        // The tolerance is half a percent with both ends included: 0.995 and 1.005 pass, 0.994
        // warns and is shown as 99%. These sums sit right on the edge, so a changed comparison or
        // order of adding can tip them.
        r.criteria
            = { criterion("a", "A", 0.5), criterion("b", "B", 0.496), criterion("g", "G", 0) };
        QTest::newRow("weights 0.996 pass") << r << QStringList {} << QStringList {};
        r.criteria[1].weight = 0.495;
        QTest::newRow("weights 0.995 pass") << r << QStringList {} << QStringList {};
        r.criteria[1].weight = 0.505;
        QTest::newRow("weights 1.005 pass") << r << QStringList {} << QStringList {};
        r.criteria[1].weight = 0.494;
        QTest::newRow("weights 0.994 warn")
            << r << QStringList {}
            << QStringList {
                   "Weights add up to 99%, not 100%. The overall mark is still a weighted "
                   "average, so this only matters for how you read the percentages."
               };

        r = validRubric();
        r.bandMarks["Fail"] = " 0 - 29 ";
        QTest::newRow("spaced range passes") << r << QStringList {} << QStringList {};
        // Four ways of not being a range: an en dash for the hyphen, a single number, no entry at
        // all (the key is removed below) and a trailing percent sign.
        for (const auto &[band, entry] :
            std::initializer_list<std::pair<const char *, const char *>> { { "Pass", "40\u201349" },
                { "Good", "60" }, { "Very good", "" }, { "Exceptional", "80-100%" } }) {
            Rubric bad = validRubric();
            bad.bandMarks[band] = QString::fromUtf8(entry);
            if (QString(band) == "Very good")
                bad.bandMarks.remove(band);
            QTest::newRow(qPrintable(QString("bad range ") + band))
                << bad << QStringList {}
                << QStringList { QString("Band \"%1\" has no mark range like 60-69.").arg(band) };
        }
        // QMap sorts its keys, which puts Good before Pass; expecting Pass shows that the search
        // follows the band order instead.
        r = validRubric();
        r.bandMarks["Good"] = "x";
        r.bandMarks["Pass"] = "y";
        QTest::newRow("first failing band in band order")
            << r << QStringList {} << QStringList { "Band \"Pass\" has no mark range like 60-69." };

        // "A" has text for a band and needs no descriptor. "B" has an empty text and one under an
        // unknown band, which does not count, so it warns. The spaces in the descriptor of "C" are
        // enough to avoid the warning.
        r = validRubric();
        r.criteria[0].descriptor = "";
        r.criteria[0].bands = { { "Pass", "p" } };
        r.criteria[1].descriptor = "";
        r.criteria[1].bands = { { "Pass", "" }, { "Other", "not a band" } };
        r.criteria.append(criterion("c", " C ", 0, "  "));
        QTest::newRow("descriptor warnings")
            << r << QStringList {}
            << QStringList { QString::fromUtf8(
                   "\"B\" has no descriptor or band descriptions \u2014 "
                   "the examiner has little to mark it against.") };

        // Unnamed criteria are called by their place, not "" or "   ".
        r = validRubric();
        // The list now has four entries, so size() - 1 names place 3 and size() place 4, counted
        // from 1. Errors call a criterion by its id and warnings by its name; each falls back on
        // the place when that is blank, so "blank" becomes "Criterion 4" in the warning.
        r.criteria.append(criterion("", "", 0, ""));
        r.criteria.append(criterion("blank", "  ", 0, ""));
        QTest::newRow("unnamed criteria by their place")
            << r
            << QStringList { QString::fromUtf8(
                                 "ID \"\" \u2014 use lowercase letters, digits, - or _ only."),
                   "Criterion " + QString::number(r.criteria.size() - 1) + " has no name.",
                   "Criterion \"blank\" has no name." }
            << QStringList { "Criterion " + QString::number(r.criteria.size() - 1)
                       + QString::fromUtf8(" has no descriptor or band descriptions \u2014 "
                                           "the examiner has little to mark it against."),
                   "Criterion " + QString::number(r.criteria.size())
                       + QString::fromUtf8(" has no descriptor or band descriptions \u2014 "
                                           "the examiner has little to mark it against.") };
    }

    void validation()
    {
        QFETCH(Rubric, rubric);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);
        const Rubric::Validation v = rubric.validation();
        QCOMPARE(v.errors, errors);
        QCOMPARE(v.warnings, warnings);
    }

    // Above zero is graded, zero and below is a gate, and both lists keep the rubric's order.
    void gradedAndGates()
    {
        Rubric r;
        r.criteria = { criterion("a", "A", 0.4), criterion("z", "Z", 0), criterion("n", "N", -0.2),
            criterion("b", "B", 0.6) };
        QCOMPARE(r.graded().size(), 2);
        QCOMPARE(r.graded()[1].id, QString("b"));
        QCOMPARE(r.gates().size(), 2);
        QCOMPARE(r.gates()[1].id, QString("n"));
    }

    // name() tries the rubric's own criteria, then the lens titles, then returns the id itself.
    // "depth" is both a criterion and a lens here, and the criterion wins. Lens ids are
    // case-sensitive, so "Depth" comes back unchanged.
    void names()
    {
        QCOMPARE(Lenses::all.size(), 6);
        QCOMPARE(Lenses::title("depth"), QString("Depth of explanation"));
        QCOMPARE(Lenses::title("Depth"), QString("Depth"));
        QCOMPARE(Lenses::title("nothing"), QString("nothing"));
        Rubric r;
        r.criteria = { criterion("depth", "Technical depth", 1) };
        QCOMPARE(r.name("depth"), QString("Technical depth"));
        QCOMPARE(r.name("defence"), QString("Handling challenge & honesty"));
        QCOMPARE(r.name("zzz"), QString("zzz"));
    }

    void jsonRejectsMissingKeysAndKeepsUnknownBands()
    {
        const QByteArray good = R"({"module":"M","bandMarks":{"Odd":"1-2"},"criteria":[
            {"id":"a","name":"A","weight":1,"descriptor":"","bands":{"Pass":"p","Xtra":"x"}}],
            "thresholds":[{"range":"r","meaning":"m"}],"unknown":5})";
        const Rubric r = Json::decode<Rubric>(good);
        QCOMPARE(r.bandMarks.value("Odd"), QString("1-2"));
        QCOMPARE(r.criteria[0].bands.value("Xtra"), QString("x"));
        QCOMPARE(Json::decode<Rubric>(Json::serialize(r.toJson(), {})), r);

        // The thresholds key is absent, which is an error; the unknown key in the text above was
        // ignored.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError,
            Json::decode<Rubric>(R"({"module":"M","bandMarks":{},"criteria":[]})"));
        // The macro above checks the type of the exception but gives no access to path(), which
        // must lead to the exact field, index included.
        try {
            Json::decode<Rubric>(R"({"module":"M","bandMarks":{},"thresholds":[],
                "criteria":[{"id":"a","name":"A","weight":"1","descriptor":"","bands":{}}]})");
            QFAIL("a weight of text must not decode");
        } catch (const Json::DecodeError &e) {
            QCOMPARE(e.path(), QString("criteria[0].weight"));
        }
    }
};

// No widget is created, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestRubric)
#include "tst_rubric.moc"
