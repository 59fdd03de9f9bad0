// The editor's percentage rules and the draft's list operations, without a screen.

#include "criteriasidebar.h"
#include "rubriccriterionpane.h"
#include "rubricdraft.h"
#include "rubricweights.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// Builds a rubric with one criterion per id, in the given order. The name is the id in capitals,
// so "a" gives "A", and the weight is a flat 0.2, so the weights need not add up to 1. Tests using
// it look at ids, order and selection, not at totals.
Rubric withIDs(const QStringList &ids)
{
    Rubric r;
    r.module = "M";
    for (const QString &id : ids)
        r.criteria.append({ id, id.toUpper(), 0.2, {}, {} });
    return r;
}

// Reduces a rubric to its ids so that one comparison covers both which criteria are left and their
// order.
QStringList idsOf(const Rubric &r)
{
    QStringList ids;
    for (const RubricCriterion &c : r.criteria)
        ids.append(c.id);
    return ids;
}

} // namespace

// Each function with a _data partner runs once per row of that partner; the others run once. The
// first half feeds values to static text and parsing helpers, where weights are fractions (0.25)
// and the text is in percent ("25"). The second half drives a RubricDraft through reset, select
// and edits, then reads back its rubric and selection.
class TestRubricWeights : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pct_data()
    {
        QTest::addColumn<double>("weight");
        QTest::addColumn<QString>("text");
        QTest::newRow("quarter") << 0.25 << "25";
        // 19.96 rounds to 20.0 at one decimal, and the ".0" is then dropped.
        QTest::newRow("near whole rounds") << 0.1996 << "20";
        QTest::newRow("eighth") << 0.125 << "12.5";
        QTest::newRow("third") << 0.3333 << "33.3";
        // In binary, 0.29 * 100 comes out just under 29, so cutting off the decimals would give
        // 28.
        QTest::newRow("0.29 binary") << 0.29 << "29";
        QTest::newRow("12.345") << 0.12345 << "12.3";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("110%") << 1.1 << "110";
        // As a percentage this is 1e22, far above the long long limit of about 9.2e18, so a whole
        // number can't be printed by way of an integer cast.
        QTest::newRow("beyond long long") << 1e20 << "10000000000000000000000";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "inf";
    }
    void pct()
    {
        QFETCH(double, weight);
        QFETCH(QString, text);
        QCOMPARE(RubricWeights::pct(weight), text);
    }

    void weightField_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("weight");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one decimal") << "en_US" << 0.12345 << "12.3";
        QTest::newRow("whole") << "en_US" << 0.25 << "25";
        QTest::newRow("half away from zero") << "en_US" << 0.00125 << "0.1";
        // The field leaves out the group separator that en_US would otherwise put in "1,250".
        QTest::newRow("no grouping") << "en_US" << 12.5 << "1250";
        // The field shows a gate as the number 0, while the sidebar's rowWeight spells it "gate".
        QTest::newRow("gate") << "en_US" << 0.0 << "0";
        QTest::newRow("german comma") << "de_DE" << 0.12345 << "12,3";
    }
    void weightField()
    {
        QFETCH(QString, locale);
        QFETCH(double, weight);
        QFETCH(QString, shown);
        QCOMPARE(RubricWeights::fieldText(weight, QLocale(locale)), shown);
    }

    void parseEntry_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("weight");
        QTest::newRow("whole") << "en_US"
                               << "25" << true << 0.25;
        // The weight keeps all typed digits, although fieldText would show this one as "12.3". The
        // shown text can therefore hold less than the stored weight.
        QTest::newRow("decimals kept") << "en_US"
                                       << "12.345" << true << 0.12345;
        QTest::newRow("blanks around") << "en_US"
                                       << " 40 " << true << 0.4;
        // A negative entry is accepted and raised to 0, not refused.
        QTest::newRow("negative is a gate") << "en_US"
                                            << "-5" << true << 0.0;
        QTest::newRow("zero") << "en_US"
                              << "0" << true << 0.0;
        QTest::newRow("german comma") << "de_DE"
                                      << "12,5" << true << 0.125;
        // In the refused rows from here on, the 0.0 only fills the column; parseEntry compares the
        // weight only when taken is true.
        QTest::newRow("empty") << "en_US"
                               << "" << false << 0.0;
        QTest::newRow("words") << "en_US"
                               << "ten" << false << 0.0;
        QTest::newRow("percent sign") << "en_US"
                                      << "25%" << false << 0.0;
        QTest::newRow("overflow") << "en_US"
                                  << "1e999" << false << 0.0;
        QTest::newRow("inf") << "en_US"
                             << "inf" << false << 0.0;
        QTest::newRow("nan") << "en_US"
                             << "nan" << false << 0.0;
    }
    void parseEntry()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(double, weight);
        const std::optional<double> parsed = RubricWeights::parseEntry(text, QLocale(locale));
        // QCOMPARE leaves the function when it fails, so the dereference below is reached only
        // with a value present.
        QCOMPARE(parsed.has_value(), taken);
        if (taken)
            QCOMPARE(*parsed, weight);
    }

    void total_data()
    {
        QTest::addColumn<QList<double>>("weights");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("off");
        QTest::newRow("blank rubric") << QList<double> { 1.0 } << "Total 100%" << false;
        QTest::newRow("added one") << QList<double> { 1.0, 0.1 } << "Total 110%" << true;
        QTest::newRow("three thirties") << QList<double> { 0.3, 0.3, 0.3 } << "Total 90%" << true;
        // Repeated binary addition may miss 1 by a tiny amount, and such a sum must still count as
        // a full total.
        QTest::newRow("thirds") << QList<double> { 0.333, 0.333, 0.334 } << "Total 100%" << false;
        QTest::newRow("gate adds nothing")
            << QList<double> { 0.5, 0.5, 0.0 } << "Total 100%" << false;
        QTest::newRow("no graded") << QList<double> { 0.0 } << "Total 0%" << true;
        // graded() has to leave the negative weight out; adding it would give 80%.
        QTest::newRow("negative gate") << QList<double> { 1.0, -0.2 } << "Total 100%" << false;
    }
    void total()
    {
        QFETCH(QList<double>, weights);
        QFETCH(QString, text);
        QFETCH(bool, off);
        Rubric r;
        for (double w : weights)
            r.criteria.append({ "c", "C", w, {}, {} });
        // Summing over graded() instead of all criteria puts the gate filter under test along with
        // the text and the flag.
        double sum = 0;
        for (const RubricCriterion &c : r.graded())
            sum += c.weight;
        QCOMPARE(RubricWeights::totalText(sum), text);
        QCOMPARE(RubricWeights::totalIsOff(sum), off);
    }

    void rowTexts()
    {
        // Only a truly empty name gets the placeholder; a name of spaces is shown unchanged.
        QCOMPARE(CriteriaSidebar::rowName(""), QString("(unnamed)"));
        QCOMPARE(CriteriaSidebar::rowName("  "), QString("  "));
        QCOMPARE(CriteriaSidebar::rowWeight(0.1996), QString("20%"));
        QCOMPARE(CriteriaSidebar::rowWeight(0.0), QString("gate"));
        QCOMPARE(CriteriaSidebar::rowWeight(-0.2), QString("gate"));
    }

    void bandHeading()
    {
        const QMap<QString, QString> marks { { "Good", "60-69" }, { "Pass", "" } };
        QCOMPARE(RubricCriterionPane::bandHeading("Good", marks), QString("Good  (60-69)"));
        // A band listed with empty marks gives "()", while a band missing from the map gives
        // "(?)".
        QCOMPARE(RubricCriterionPane::bandHeading("Pass", marks), QString("Pass  ()"));
        QCOMPARE(RubricCriterionPane::bandHeading("Fail", marks), QString("Fail  (?)"));
    }

    void addCriterionId_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("added");
        QTest::newRow("blank") << QStringList { "criterion1" } << "criterion2";
        // Numbering starts at the count plus one. Three criteria suggest criterion4, which is
        // taken, so the next is criterion5; the free criterion3 is not reused.
        QTest::newRow("gap skipped")
            << QStringList { "criterion1", "criterion2", "criterion4" } << "criterion5";
        QTest::newRow("1 3 4") << QStringList { "criterion1", "criterion3", "criterion4" }
                               << "criterion5";
        // Foreign ids still count towards the number: three of them lead to criterion4, not
        // criterion1.
        QTest::newRow("other ids") << QStringList { "a", "b", "c" } << "criterion4";
        QTest::newRow("empty") << QStringList {} << "criterion1";
    }
    void addCriterionId()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, added);
        RubricDraft draft;
        draft.reset(withIDs(ids));
        draft.addCriterion();
        const RubricCriterion c = draft.rubric().criteria.last();
        QCOMPARE(c.id, added);
        QCOMPARE(c.name, QString("New criterion"));
        QCOMPARE(c.weight, 0.1);
        QVERIFY(c.descriptor.isEmpty());
        QCOMPARE(c.bands.size(), Rubric::bandOrder.size());
        // contains() is needed because value() also returns an empty string for a missing key.
        for (const QString &band : Rubric::bandOrder)
            QVERIFY(c.bands.contains(band) && c.bands.value(band).isEmpty());
        // The size before adding equals the zero-based index of the appended criterion, which must
        // now be selected.
        QCOMPARE(draft.selection(), RubricDraft::Pane::criterion(int(ids.size())));
    }

    void removeAndMove()
    {
        RubricDraft draft;
        draft.reset(withIDs({ "a", "b", "c" }));

        // Nothing happens on the general pane.
        draft.removeCriterion();
        draft.move(+1);
        QCOMPARE(idsOf(draft.rubric()), QStringList({ "a", "b", "c" }));

        draft.select(RubricDraft::Pane::criterion(1));
        // The selection follows the moved criterion: "b" goes from index 1 to 0, and so does the
        // selected pane.
        draft.move(-1);
        QCOMPARE(idsOf(draft.rubric()), QStringList({ "b", "a", "c" }));
        QCOMPARE(draft.selection(), RubricDraft::Pane::criterion(0));
        draft.move(-1); // already first
        QCOMPARE(idsOf(draft.rubric()), QStringList({ "b", "a", "c" }));

        draft.select(RubricDraft::Pane::criterion(2));
        draft.move(+1); // already last
        QCOMPARE(idsOf(draft.rubric()), QStringList({ "b", "a", "c" }));

        // Created after the last select(), so the count covers the removal alone, which must
        // signal exactly once.
        QSignalSpy selections(&draft, &RubricDraft::selectionChanged);
        draft.removeCriterion();
        QCOMPARE(idsOf(draft.rubric()), QStringList({ "b", "a" }));
        // Removal falls back to the general pane instead of selecting a neighbour.
        QCOMPARE(draft.selection(), RubricDraft::Pane::general());
        QCOMPARE(selections.count(), 1);

        // A stale index reads as empty and ignores writes.
        QCOMPARE(draft.criterion(5), RubricCriterion {});
        const Rubric before = draft.rubric();
        draft.setCriterion(5, { "x", "X", 1, {}, {} });
        // Two criteria are left, so index 7 points at nothing, and the remove and move that follow
        // must leave the rubric as it was.
        draft.select(RubricDraft::Pane::criterion(7));
        draft.removeCriterion();
        draft.move(-1);
        QCOMPARE(draft.rubric(), before);
    }

    void thresholds()
    {
        using F = RubricDraft::ThresholdField;
        RubricDraft draft;
        Rubric r = withIDs({ "a" });
        r.thresholds = { { "70-100", "First" }, { "60-69", "Upper second" }, { "50-59", "Lower" } };
        draft.reset(r);
        draft.removeThreshold(1);
        // Removing row 1 shifts later rows up, so "50-59" moves from index 2 to 1.
        QCOMPARE(draft.threshold(1, F::range), QString("50-59"));
        draft.addThreshold();
        QCOMPARE(draft.rubric().thresholds.size(), 3);
        // The new row goes to the end and starts blank.
        QCOMPARE(draft.rubric().thresholds.last(), Rubric::Threshold {});
        draft.setThreshold(2, F::meaning, "Pass");
        QCOMPARE(draft.threshold(2, F::meaning), QString("Pass"));
        const Rubric before = draft.rubric();
        draft.removeThreshold(9);
        draft.setThreshold(9, F::range, "x");
        QCOMPARE(draft.threshold(9, F::range), QString());
        QCOMPARE(draft.rubric(), before);
    }
};

// The guiless main creates no QApplication, so no widget can be constructed here; the sidebar and
// the pane are used only through static functions.
QTEST_GUILESS_MAIN(TestRubricWeights)
#include "tst_rubricweights.moc"
