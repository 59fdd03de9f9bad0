// What the progress dashboard derives from the stored sessions: the marked-session order, the
// tiles, the weakest areas and lenses, the series of the charts and the delivery trends.

#include "bandcolor.h"
#include "lenses.h"
#include "progressdata.h"
#include "resultsessions.h"

#include <QtTest>

using namespace ResultSessions;
using Scores = QList<std::pair<QString, qint64>>;

namespace {

// Builds a marked session whose scorecard holds just the criteria passed in, in the order given
// and with repeated ids kept. With the default empty list it is still a marked session, but one
// without a single criterion score. The scorecard is dereferenced unconditionally, so marked() has
// to supply one.
VivaSession scored(double mark, int onDay, const Scores &criteria = {},
    const QString &title = QStringLiteral("Viva"))
{
    VivaSession s = marked(mark, day(onDay), title);
    // Whatever criteria marked() put in are dropped, otherwise they would mix into the averages
    // and series expected below.
    s.scorecard->criteria.clear();
    for (const auto &[id, value] : criteria)
        s.scorecard->criteria.append(
            CriterionScore { id, QStringLiteral("Good"), value, {}, {}, {} });
    return s;
}

// The name differs from the id on purpose: an expected "Name of b" shows that the result took its
// label from the rubric and not from the session's score.
RubricCriterion criterion(const QString &id, double weight)
{
    return RubricCriterion { id, QStringLiteral("Name of ") + id, weight, {}, {} };
}

// The order a, b, c decides ties in the weakest areas. The gate criterion has weight 0 and sits
// between weighted ones, so a row can check that it stays out of the result even with the lowest
// score.
Rubric rubric()
{
    Rubric r;
    r.module = QStringLiteral("Test module");
    r.criteria = { criterion("a", 0.333), criterion("b", 0.5), criterion("gate", 0),
        criterion("c", 0.167) };
    return r;
}

QStringList titles(const QList<VivaSession> &sessions)
{
    QStringList result;
    for (const VivaSession &s : sessions)
        result.append(s.title);
    return result;
}

} // namespace

// Both list types serve as test table columns, which store values as meta types. The declarations
// have to be at global scope and ahead of the addColumn and QFETCH calls that use them.
Q_DECLARE_METATYPE(QList<VivaSession>)
Q_DECLARE_METATYPE(QList<Progress::WeakArea>)

class TestProgressData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then runs gradedOrder() once per row. The column names and
    // types here must match the QFETCH lines there.
    void gradedOrder_data()
    {
        QTest::addColumn<QList<VivaSession>>("store"); // newest first, as the store lists
        QTest::addColumn<QStringList>("graded");
        QTest::newRow("oldest first") << QList<VivaSession> { scored(60, 3, {}, "c"),
            scored(50, 2, {}, "b"), scored(40, 1, {}, "a") }
                                      << QStringList { "a", "b", "c" };
        // Two sessions share day 2. Simply reversing the list would give early, second, first,
        // late; the expected order needs a sort by time that leaves equal times as the store had
        // them.
        QTest::newRow("equal times keep the store's order")
            << QList<VivaSession> { scored(60, 3, {}, "late"), scored(50, 2, {}, "first"),
                   scored(55, 2, {}, "second"), scored(40, 1, {}, "early") }
            << QStringList { "early", "first", "second", "late" };
        // One unmarked session is newer than every marked one and the other falls between them in
        // time, so neither the end nor the middle of the order may show a trace of them.
        VivaSession unmarkedNewest = unmarked(VivaPhase::questioning, true, true, day(9));
        VivaSession failed = unmarked(VivaPhase::failed, true, true, day(2));
        QTest::newRow("unmarked sessions count nowhere") << QList<VivaSession> { unmarkedNewest,
            scored(60, 3, {}, "b"), failed, scored(40, 1, {}, "a") }
                                                         << QStringList { "a", "b" };
        QTest::newRow("none marked") << QList<VivaSession> { failed } << QStringList {};
    }

    void gradedOrder()
    {
        QFETCH(QList<VivaSession>, store);
        QFETCH(QStringList, graded);
        QCOMPARE(titles(Progress::graded(store)), graded);
    }

    void tiles_data()
    {
        // Marks run oldest first, so the last one is the latest and the one before it is what the
        // change is measured against.
        QTest::addColumn<QList<double>>("marks");
        QTest::addColumn<QStringList>("values"); // latest, change, best, average
        QTest::addColumn<QStringList>("subs");
        QTest::addColumn<int>("changeColor");
        const auto secondary = int(Roles::Color::secondary);
        // With a single mark there is nothing to compare, so the change shows a dash in the
        // secondary colour instead of a number.
        QTest::newRow("one session")
            << QList<double> { 64.04 } << QStringList { "64.0", "—", "64.0", "64.0" }
            << QStringList { "Good", "vs previous session", "of 1 session", "all sessions" }
            << secondary;
        // The change is 61.5 - 64.0 = -2.5, against the previous mark and not the best one. The
        // average is 195.5 / 3 = 65.17, shown as 65.2.
        QTest::newRow("a drop is red")
            << QList<double> { 70, 64.0, 61.5 } << QStringList { "61.5", "-2.5", "70.0", "65.2" }
            << QStringList { "Good", "vs previous session", "of 3 sessions", "all sessions" }
            << int(Roles::Color::red);
        // A difference of zero takes the plus sign and the green colour, so only a real drop turns
        // red.
        QTest::newRow("no change is green")
            << QList<double> { 55, 55 } << QStringList { "55.0", "+0.0", "55.0", "55.0" }
            << QStringList { "Satisfactory", "vs previous session", "of 2 sessions",
                   "all sessions" }
            << int(Roles::Color::green);
        // glibc rounds exact halves to even: 72.25 reads 72.2 (Qt would say 72.3).
        QTest::newRow("halves to even")
            << QList<double> { 72.75, 72.25 } << QStringList { "72.2", "-0.5", "72.8", "72.5" }
            << QStringList { "Very good", "vs previous session", "of 2 sessions", "all sessions" }
            << int(Roles::Color::red);
    }

    void tiles()
    {
        QFETCH(QList<double>, marks);
        QFETCH(QStringList, values);
        QFETCH(QStringList, subs);
        QFETCH(int, changeColor);
        const QList<Progress::StatTile> tiles = Progress::tiles(marks);
        // QCOMPARE leaves the function when it fails, so the at() calls further down are reached
        // only with four tiles present. The title check likewise confirms which tile each index
        // means.
        QCOMPARE(tiles.size(), 4);
        QStringList shown, shownSubs, shownTitles;
        for (const Progress::StatTile &t : tiles) {
            shown.append(t.value);
            shownSubs.append(t.sub);
            shownTitles.append(t.title);
        }
        QCOMPARE(shownTitles, QStringList({ "Latest", "Change", "Best", "Average" }));
        QCOMPARE(shown, values);
        QCOMPARE(shownSubs, subs);
        QCOMPARE(int(tiles.at(1).color), changeColor);
        // The latest tile is coloured by the band of its own mark. Every row must hold at least
        // one mark, since last() is not valid on an empty list.
        QCOMPARE(tiles.at(0).color, bandRole(marks.last()));
        QCOMPARE(tiles.at(2).color, Roles::Color::primary);
        QCOMPARE(tiles.at(3).color, Roles::Color::primary);
    }

    void weakestAreas_data()
    {
        QTest::addColumn<QList<VivaSession>>("graded");
        QTest::addColumn<QList<Progress::WeakArea>>("areas");
        QTest::addColumn<qint64>("window");
        // The averages are b (40 + 50) / 2 = 45, c (61 + 60) / 2 = 60.5 and a (70 + 71) / 2 =
        // 70.5, an order that differs from the rubric's.
        QTest::newRow("averages, lowest first")
            << QList<VivaSession> { scored(50, 1, { { "a", 70 }, { "b", 40 }, { "c", 61 } }),
                   scored(50, 2, { { "a", 71 }, { "b", 50 }, { "c", 60 } }) }
            << QList<Progress::WeakArea> { { "Name of b", 45 }, { "Name of c", 60.5 },
                   { "Name of a", 70.5 } }
            << qint64(2);
        // Day 1 falls outside the window, and with it the only score for c, so c is missing from
        // the result. The divisor is the number of sessions that scored the criterion, not the
        // window: a is (60 + 62) / 2 = 61 and b is (70 + 50) / 2 = 60.
        QTest::newRow("only the last three sessions; unscored criteria left out")
            << QList<VivaSession> { scored(50, 1, { { "a", 10 }, { "c", 10 } }),
                   scored(50, 2, { { "a", 60 }, { "b", 70 } }), scored(50, 3, { { "a", 62 } }),
                   scored(50, 4, { { "b", 50 } }) }
            << QList<Progress::WeakArea> { { "Name of b", 60 }, { "Name of a", 61 } } << qint64(3);
        QTest::newRow("equal averages keep rubric order")
            << QList<VivaSession> { scored(50, 1, { { "c", 55 }, { "b", 55 }, { "a", 55 } }) }
            << QList<Progress::WeakArea> { { "Name of a", 55 }, { "Name of b", 55 },
                   { "Name of c", 55 } }
            << qint64(1);
        // Averaging the repeats would make a 60 and taking the last would make it 90; either would
        // put b first.
        QTest::newRow("a repeated id counts with its first score")
            << QList<VivaSession> { scored(50, 1, { { "a", 30 }, { "a", 90 }, { "b", 40 } }) }
            << QList<Progress::WeakArea> { { "Name of a", 30 }, { "Name of b", 40 } } << qint64(1);
        // The id x is not in the rubric and gate has no weight. Both score lower than b, so they
        // would lead the list if they were let in.
        QTest::newRow("marked against another rubric: ids it does not share are ignored")
            << QList<VivaSession> { scored(50, 1, { { "x", 10 }, { "gate", 5 }, { "b", 64 } }) }
            << QList<Progress::WeakArea> { { "Name of b", 64 } } << qint64(1);
        // The scores are summed first and divided once, 182 / 3. That quotient has no exact
        // double, and adding up fractions per session could end in different last digits.
        QTest::newRow("integer sum over the count")
            << QList<VivaSession> { scored(50, 1, { { "a", 60 } }), scored(50, 2, { { "a", 61 } }),
                   scored(50, 3, { { "a", 61 } }) }
            << QList<Progress::WeakArea> { { "Name of a", 182.0 / 3.0 } } << qint64(3);
    }

    void weakestAreas()
    {
        QFETCH(QList<VivaSession>, graded);
        QFETCH(QList<Progress::WeakArea>, areas);
        QFETCH(qint64, window);
        // The window is the number of sessions looked at, capped at three: four sessions give 3, a
        // single one gives 1.
        QCOMPARE(Progress::weakWindow(graded), window);
        QCOMPARE(Progress::weakestAreas(graded, rubric()), areas);
    }

    void weakestLenses()
    {
        Scorecard sc;
        // Evidence and defence tie at 4, and evidence, which comes first in the scorecard, is
        // expected first.
        sc.lenses = { { "contribution", 7, "" }, { "evidence", 4, "" }, { "depth", 6, "" },
            { "defence", 4, "" } };
        const QList<LensScore> weakest = Progress::weakestLenses(sc);
        QCOMPARE(weakest.size(), 2);
        QCOMPARE(weakest.at(0).id, "evidence");
        QCOMPARE(weakest.at(1).id, "defence");
        // With fewer than two lenses the result is simply shorter, without padding.
        sc.lenses = { { "depth", 6, "" } };
        QCOMPARE(Progress::weakestLenses(sc).size(), 1);
    }

    void criterionSeriesSkipsUnscoredSessions()
    {
        // Session 2 has no score for a, so the series closes up to 50, 58 instead of holding a
        // zero or a gap. In session 3 the first of the repeated scores counts, 58 and not 99.
        const QList<VivaSession> graded { scored(50, 1, { { "a", 50 } }),
            scored(50, 2, { { "b", 10 } }), scored(50, 3, { { "a", 58 }, { "a", 99 } }) };
        QCOMPARE(Progress::criterionSeries(graded, "a"), QList<double>({ 50, 58 }));
        QCOMPARE(Progress::criterionSeries(graded, "c"), QList<double>());
        // The overall series does carry positions: x is the session number, starting at 1.
        QCOMPARE(
            Progress::overallSeries(graded), QList<QPointF>({ { 1, 50 }, { 2, 50 }, { 3, 50 } }));
    }

    void lensRowsAlignByLens()
    {
        // The two scorecards list their lenses in different orders, and only the earlier one has
        // defence. Pairing by position would set contribution 7 against depth 3.
        VivaSession before = scored(50, 1);
        before.scorecard->lenses
            = { { "depth", 3, "" }, { "contribution", 5, "" }, { "defence", 2, "" } };
        VivaSession after = scored(50, 2);
        after.scorecard->lenses = { { "contribution", 7, "" }, { "depth", 6, "" } };
        const Progress::LensRows rows = Progress::lensRows({ before, after });
        QCOMPARE(rows.titles,
            QStringList({ Lenses::title("contribution"), Lenses::title("depth"),
                Lenses::title("defence") }));
        // A lens missing from one session keeps its row, with an empty value on that side, so the
        // three lists stay the same length and share an index.
        QCOMPARE(rows.latest, QList<std::optional<qint64>>({ 7, 6, std::nullopt }));
        QCOMPARE(rows.previous, QList<std::optional<qint64>>({ 5, 3, 2 }));
        QVERIFY(rows.hasPrevious);

        // Without an earlier session the rows come from the one scorecard alone, so defence is
        // gone too.
        const Progress::LensRows single = Progress::lensRows({ after });
        QVERIFY(!single.hasPrevious);
        QCOMPARE(
            single.titles, QStringList({ Lenses::title("contribution"), Lenses::title("depth") }));
    }

    void deliveryTrends_data()
    {
        QTest::addColumn<QList<bool>>("measured");
        // These are the x positions expected in every chart. An unmeasured session gives no point
        // but still uses up its number, hence 1, 2, 4.
        QTest::addColumn<QList<qreal>>("numbers");
        QTest::addColumn<std::optional<double>>("rule");
        QTest::newRow("the third of four has none")
            << QList<bool> { true, true, false, true } << QList<qreal> { 1, 2, 4 }
            << std::optional<double>(24); // the fourth session's target
        QTest::newRow("none measured")
            << QList<bool> { false, false } << QList<qreal> {} << std::optional<double>();
    }

    void deliveryTrends()
    {
        QFETCH(QList<bool>, measured);
        QFETCH(QList<qreal>, numbers);
        QFETCH(std::optional<double>, rule);
        QList<VivaSession> graded;
        for (qsizetype i = 0; i < measured.size(); ++i) {
            VivaSession s = scored(50, int(i + 1));
            if (measured.at(i)) {
                s.delivery->presentationSeconds = 600 + 60 * double(i);
                // Each session gets its own target, 12, 16 and then 24 for the fourth, so the
                // expected rule can tell which session it was taken from.
                s.delivery->targetPresentationMinutes = 12 + 4 * double(i);
            } else {
                s.delivery.reset();
            }
            graded.append(s);
        }
        const QList<Progress::MiniChart> charts = Progress::deliveryCharts(graded);
        QCOMPARE(charts.size(), 4);
        QStringList chartTitles;
        for (const Progress::MiniChart &chart : charts) {
            chartTitles.append(chart.title);
            QList<qreal> xs;
            for (const QPointF &p : chart.points)
                xs.append(p.x());
            QCOMPARE(xs, numbers);
        }
        QCOMPARE(chartTitles,
            QStringList({ "Presentation minutes", "Words per minute", "Filler words",
                "Avg answer (words)" }));
        QCOMPARE(charts.at(0).rule, rule);
        // Only the presentation length has a target to draw; the other charts must stay without a
        // rule even when sessions were measured.
        for (int i = 1; i < 4; ++i)
            QVERIFY(!charts.at(i).rule);
        // The row with nothing measured has empty charts, where first() would be invalid.
        // Otherwise the first session's 600 seconds read as 10.0 minutes. The loop above sets only
        // length and target, so the numbers expected in the other three charts depend on the
        // delivery that marked() fills in.
        if (!numbers.isEmpty()) {
            QCOMPARE(charts.at(0).points.first().y(), 10.0);
            QCOMPARE(charts.at(1).points.first().y(), 137.9);
            QCOMPARE(charts.at(2).points.first().y(), 9.0);
            QCOMPARE(charts.at(3).points.first().y(), 84.7);
        }
    }
};

// The guiless main creates a core application only, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProgressData)
#include "tst_progressdata.moc"
