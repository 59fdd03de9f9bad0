// The progress dashboard over a real store: empty and filled states, the tiles, where to
// improve, the session table and its selection, and the four chart blocks read back from the
// Qt Charts objects by name; screenshots with 1, 5 and 40 sessions.

#include "bandcolor.h"
#include "criteriagrid.h"
#include "deltalabel.h"
#include "elidedlabel.h"
#include "improvelist.h"
#include "lenses.h"
#include "progresschart.h"
#include "progresscharts.h"
#include "progressdashboard.h"
#include "resultsessions.h"
#include "screens.h"
#include "section2.h"
#include "sessionstore.h"
#include "sessiontablerow.h"
#include "textformat.h"
#include "textlabel.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <memory>

using namespace ResultSessions;

namespace {

// A store on a temporary data root holding the given sessions.
struct Rig
{
    // The order of the two members matters: dir must exist before store is built on its path, and
    // it is destroyed, deleting the folder, after store is gone. The view takes a bare store
    // pointer, so a test declares its Rig first and the view second.
    QTemporaryDir dir;
    std::unique_ptr<SessionStore> store;

    explicit Rig(const QList<VivaSession> &sessions = {})
        : store(std::make_unique<SessionStore>(dir.path()))
    {
        for (const VivaSession &s : sessions)
            store->save(s);
    }
};

RubricCriterion criterion(const QString &id, const QString &name, double weight)
{
    return RubricCriterion { id, name, weight, {}, {} };
}

// The active rubric of the tests: two of the built-in ids, a gate and one nobody scores.
Rubric activeRubric()
{
    // The weights add up to 1, and 0.333 lets criteriaGrid() see a rounded 33%. The order here is
    // also the order in which the cards are expected.
    Rubric r;
    r.module = QStringLiteral("Final project");
    r.criteria = { criterion("problem", "Problem and aims", 0.333),
        criterion("evaluation", "Evaluation", 0.5), criterion("ethics", "Ethics", 0),
        criterion("novelty", "Novelty", 0.167) };
    return r;
}

// Changes a copy and returns it. The session needs a scorecard, as those from marked() have, since
// it is dereferenced here. The overall mark is left as it was and the band is "Good" whatever the
// mark, so the values a test expects have to follow from the marks themselves.
VivaSession withCriteria(VivaSession s, const QList<std::pair<QString, qint64>> &marks)
{
    s.scorecard->criteria.clear();
    for (const auto &[id, mark] : marks)
        s.scorecard->criteria.append(CriterionScore { id, "Good", mark, {}, {}, {} });
    return s;
}

// findChild() searches the whole subtree, so names used more than once, such as tile.value, need
// the right tile or card as parent, which must not be null. A missing label yields a readable text
// that makes the comparison fail and show the name.
QString text(QWidget *parent, const QString &name)
{
    auto *label = parent->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Returns null if nothing of that type and name exists, which the tests also use to check absence.
// It takes a QObject because series and axes are not widgets; they are looked up from the QChart.
template <typename T> T *named(QObject *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

// Plain graphics text items are not QObjects and cannot be found by name, so the chart hands out
// its labels as lists.
QStringList labelTexts(const QList<QGraphicsSimpleTextItem *> &items)
{
    QStringList texts;
    for (auto *item : items)
        texts.append(item->text());
    return texts;
}

QList<qreal> xs(const QXYSeries *series)
{
    QList<qreal> values;
    for (const QPointF &p : series->points())
        values.append(p.x());
    return values;
}

// The size is set before settling, so geometry read afterwards belongs to that size.
void show(ProgressDashboard &view, QSize size = { 1100, 720 })
{
    view.resize(size);
    Screens::settle(&view);
}

} // namespace

// A typical slot fills a Rig, opens a view on it, calls show() and then finds the parts by object
// name. Those names are therefore an interface between the dashboard and this test: renaming one
// in the dashboard means renaming it here.
class TestProgressDashboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sessions without marks, whether failed or still running, leave the dashboard empty. The view
    // has to follow the store in both directions: the checks come straight after save() and
    // remove(), with no reload asked for.
    void emptyUntilASessionIsMarked()
    {
        Rig rig({ unmarked(VivaPhase::failed, true, true, day(1)),
            unmarked(VivaPhase::questioning, true, false, day(2)) });
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        QVERIFY(view.isEmptyState());
        QCOMPARE(view.windowTitle(), QString());
        QCOMPARE(text(&view, "empty.title"), "No marked sessions yet");
        QCOMPARE(text(&view, "empty.text"),
            "Complete a mock viva and your marks will be tracked here, session by session.");
        QCOMPARE(Screens::clippedLabels(&view), QStringList());
        QVERIFY(Screens::save(&view, "progress-empty"));

        const VivaSession first = marked(61.5, day(3));
        rig.store->save(first);
        QVERIFY(!view.isEmptyState());
        QCOMPARE(view.windowTitle(), "Progress");
        // Three sessions are stored now, but graded() holds the marked one alone.
        QCOMPARE(view.graded().size(), 1);

        rig.store->remove(first);
        QVERIFY(view.isEmptyState());
        QCOMPARE(view.windowTitle(), QString());
    }

    void sectionsInOrder()
    {
        Rig rig({ marked(60, day(1)) });
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        QStringList titles;
        // findChildren() walks the object tree, so this checks the order in which the sections sit
        // there, not their positions on screen.
        for (auto *section : view.findChildren<Section2 *>())
            titles.append(section->title());
        QCOMPARE(titles,
            QStringList({ "Overall weighted mark",
                "Rubric criteria — latest mark, change since the previous session, and trend",
                "Examiner lenses — contribution, proof, stakeholders, depth, defence, consistency",
                "Delivery trends", "Where to improve", "All sessions" }));
        // The content column must fit into the default width that show() gives the view.
        auto *column = named<QWidget>(&view, "progress.column");
        QVERIFY(column->width() <= 1100);
    }

    // With a single session, latest, best and average coincide: 64.04 appears as 64.0 in all
    // three. There is nothing to compare with, so the change is a dash.
    void tilesOfOneSession()
    {
        Rig rig({ marked(64.04, day(1)) });
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        // The tiles reuse the same label names, so the search starts at the tile. A missing tile
        // gives a one-entry list, which fails the comparison without dereferencing null.
        const auto tile = [&](const char *name) {
            auto *w = named<QWidget>(&view, QStringLiteral("progress.tile:") + name);
            return w
                ? QStringList { text(w, "tile.title"), text(w, "tile.value"), text(w, "tile.sub") }
                : QStringList { "<missing>" };
        };
        QCOMPARE(tile("latest"), QStringList({ "Latest", "64.0", "Good" }));
        QCOMPARE(tile("change"), QStringList({ "Change", "—", "vs previous session" }));
        QCOMPARE(tile("best"), QStringList({ "Best", "64.0", "of 1 session" }));
        QCOMPARE(tile("average"), QStringList({ "Average", "64.0", "all sessions" }));
        auto *change = named<QWidget>(&view, "progress.tile:change");
        QCOMPARE(named<TextLabel>(change, "tile.value")->role(), Roles::Color::secondary);
        QCOMPARE(text(&view, "improve.heading"), "Top actions from your latest session");
    }

    void areasHeadingCountsSessions_data()
    {
        QTest::addColumn<qint64>("window");
        QTest::addColumn<QString>("heading");
        // The number is wrapped in qint64() because a data value must have exactly the type of its
        // column; a plain int would stop the test. A window of one session is not worded as an
        // average.
        QTest::newRow("one") << qint64(1) << "Weakest rubric areas (the last session)";
        QTest::newRow("two") << qint64(2)
                             << "Weakest rubric areas (average of the last 2 sessions)";
        QTest::newRow("three") << qint64(3)
                               << "Weakest rubric areas (average of the last 3 sessions)";
    }
    void areasHeadingCountsSessions()
    {
        QFETCH(qint64, window);
        QFETCH(QString, heading);
        QCOMPARE(ImproveList::areasHeading(window), heading);
    }

    // The two rows exchange the upper part of the list; the weakest areas and lenses follow in
    // both.
    void improveList_data()
    {
        QTest::addColumn<bool>("comparison");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("lists");
        const QString areas = "Weakest rubric areas (average of the last 2 sessions)";
        const QString lenses = "Weakest examiner lenses (latest)";
        QTest::newRow("top actions without a comparison")
            << false << QStringList { "Top actions from your latest session", areas, lenses }
            << QStringList { "improve.topActions" };
        QTest::newRow("the comparison replaces the top actions")
            << true
            << QStringList { "Persistent issues (from the latest comparison)",
                   "Focus for your next session", areas, lenses }
            << QStringList { "improve.persistent", "improve.focus" };
    }

    void improveList()
    {
        QFETCH(bool, comparison);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, lists);
        // Over both sessions evaluation averages (52 + 40) / 2 = 46 and problem (70 + 71) / 2 =
        // 70.5, lowest first. "other" with its mark of 1 would lead the list if ids outside the
        // rubric counted.
        VivaSession latest = withCriteria(
            marked(66, day(2)), { { "evaluation", 52 }, { "problem", 70 }, { "other", 1 } });
        if (comparison) // empty lists: the bullet lists' dash, never the top actions
            latest.comparison = ProgressComparison { "Better", {}, {}, {}, {}, std::nullopt };
        // Two lenses tie at 4 and must keep this order; contribution with 7 is not listed among
        // the weakest.
        latest.scorecard->lenses = { { "contribution", 7, "Named clearly." },
            { "evidence", 4, "No numbers." }, { "depth", 4, "Shallow." } };
        Rig rig({ withCriteria(marked(60, day(1)), { { "evaluation", 40 }, { "problem", 71 } }),
            latest });
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        auto *improve = named<QWidget>(&view, "progress.improveList");
        QStringList shown;
        for (auto *h : improve->findChildren<QLabel *>("improve.heading"))
            shown.append(h->text());
        QCOMPARE(shown, headings);
        // Checks presence and absence at once: a list that belongs to the other row must not
        // exist.
        for (const char *name : { "improve.topActions", "improve.persistent", "improve.focus" })
            QCOMPARE(bool(improve->findChild<QWidget *>(name)), lists.contains(name));
        if (comparison)
            QVERIFY(improve->findChild<QLabel *>("bullets.empty"));

        QStringList areas;
        for (auto *row : improve->findChildren<QWidget *>("improve.area"))
            areas.append(text(row, "area.name") + " " + text(row, "area.value"));
        QCOMPARE(areas, QStringList({ "Evaluation 46.0", "Problem and aims 70.5" }));
        QStringList weakLenses;
        for (auto *row : improve->findChildren<QWidget *>("improve.lens"))
            weakLenses.append(text(row, "lens.score") + " " + text(row, "lens.comment"));
        QCOMPARE(weakLenses, QStringList({ "4/10 No numbers.", "4/10 Shallow." }));
    }

    void sessionTableSelects()
    {
        // Two marked sessions share a time, which makes the order of ties visible. The fourth
        // session has no marks and must not get a row.
        VivaSession a = marked(50, day(1), "First");
        VivaSession b = marked(55, day(2), "Same time, listed first");
        VivaSession c = marked(58, day(2), "Same time, listed second");
        VivaSession d = unmarked(VivaPhase::failed, true, true, day(3));
        Rig rig({ a, b, c, d });
        // The store lists newest first and keeps equal times in its own order.
        QStringList storeOrder;
        for (const VivaSession &s : rig.store->sessions())
            storeOrder.append(s.title);
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        QStringList rows;
        QList<SessionTableRow *> buttons = view.findChildren<SessionTableRow *>("progress.row");
        for (auto *row : buttons)
            rows.append(named<ElidedLabel>(row, "row.title")->fullText());
        // Without the unmarked session the two equal times stand at 0 and 1 and "First" at 2,
        // which the indexes below rely on.
        storeOrder.removeAll("Interrupted viva");
        QCOMPARE(storeOrder.last(), "First");
        // Oldest first keeps the store's order of the two equal times; newest first reverses it.
        QCOMPARE(rows, QStringList({ storeOrder.at(1), storeOrder.at(0), "First" }));
        QCOMPARE(view.findChildren<QFrame *>("progress.divider").size(), 3);
        QCOMPARE(text(buttons.first(), "row.questions"), "2 Q");
        QCOMPARE(text(buttons.first(), "row.date"), abbreviatedDateTime(day(2)));
        QVERIFY(buttons.first()->findChild<QLabel *>("badge.small"));

        QSignalSpy selected(&view, &ProgressDashboard::selectRequested);
        auto *last = buttons.last();
        // The click lands 30 pixels from the right end at half height, so it tests the row itself
        // away from its centre. The last row is the oldest session, whose id the signal must
        // carry.
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(last->width() - 30, last->height() / 2));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().toUuid(), a.id);
        // Selecting is just a request: the store keeps all four sessions.
        QCOMPARE(rig.store->sessions().size(), 4);
    }

    void overallChart_data()
    {
        QTest::addColumn<QList<double>>("marks");
        QTest::newRow("one session") << QList<double> { 64.25 };
        // Both ends of the scale are the hard case for the labels, which must stay inside the
        // plot.
        QTest::newRow("marks of 0 and 100 at the edges") << QList<double> { 100, 0, 55.55, 100 };
        // Round brackets make forty copies of 100; braces would make a list of the two numbers 40
        // and 100.
        QTest::newRow("forty sessions") << QList<double>(40, 100.0);
    }

    void overallChart()
    {
        QFETCH(QList<double>, marks);
        QList<VivaSession> sessions;
        // One session a day, oldest first, so the x value of a point is its index plus 1; the
        // first point is expected at x = 1.
        for (qsizetype i = 0; i < marks.size(); ++i)
            sessions.append(marked(marks.at(i), day(1).addDays(i)));
        Rig rig(sessions);
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        auto *chart = named<ProgressChart>(&view, "progress.overallChart");
        QVERIFY(chart);
        QCOMPARE(chart->height(), 220);
        auto *line = named<QLineSeries>(chart->chart(), "overall.line");
        QVERIFY(line);
        QVERIFY(line->pointsVisible());
        QCOMPARE(line->count(), marks.size());
        QCOMPARE(line->at(0), QPointF(1, marks.first()));

        QStringList expected;
        // The expected text comes from cformat() and not from typed-in strings, so a tie such as
        // 64.25 takes whatever rounding that function gives.
        for (double m : marks)
            expected.append(cformat("%.1f", m));
        QCOMPARE(labelTexts(chart->pointLabels()), expected);
        const QRectF plot = chart->chart()->plotArea();
        // A label's boundingRect() is in its own coordinates and has to be mapped to the parent
        // before it can be compared with plotArea(). This relies on the parent sharing the chart's
        // coordinates.
        for (auto *label : chart->pointLabels()) {
            const QRectF box = label->mapRectToParent(label->boundingRect());
            QVERIFY2(plot.contains(box),
                qPrintable(label->text() + " outside the plot at " + QString::number(box.x()) + ","
                    + QString::number(box.y())));
        }

        auto *y = named<QValueAxis>(chart->chart(), "overall.y");
        // The scale is fixed, so one session at 64.25 is drawn against the same 0 to 100 as a list
        // that reaches both ends.
        QCOMPARE(y->min(), 0.0);
        QCOMPARE(y->max(), 100.0);
        auto *x = named<QValueAxis>(chart->chart(), "overall.x");
        QCOMPARE(x->titleText(), "Session");
        QCOMPARE(x->tickInterval(), 1.0); // forty sessions still fit a label each
        // The axis starts below 1 and ends beyond the last session, which gives the end points
        // room. The anchor at 1 keeps the ticks on whole session numbers all the same; counted
        // from the minimum they would fall between them.
        QCOMPARE(x->tickAnchor(), 1.0);
        QCOMPARE(x->labelFormat(), "%d");
        QVERIFY(!x->isGridLineVisible() && !x->isLineVisible());
        QVERIFY(x->min() < 1 && x->max() > marks.size());

        // The rules are separate series that share one name. They lie at 40, 60 and 70, where
        // Pass, Good and Very good begin. A dash pattern is measured in pen widths, so 4, 4 means
        // pixels only while the width is 1.
        QList<double> rules;
        for (auto *rule : chart->chart()->findChildren<QLineSeries *>("overall.rule")) {
            rules.append(rule->at(0).y());
            QCOMPARE(rule->pen().dashPattern(), QList<qreal>({ 4, 4 }));
            QCOMPARE(rule->pen().widthF(), 1.0);
        }
        QCOMPARE(rules, QList<double>({ 40, 60, 70 }));
        QCOMPARE(labelTexts(chart->ruleLabels()), QStringList({ "Pass", "Good", "Very good" }));
        // The band names stand in the margin to the right of the plot, clear of the data.
        for (auto *label : chart->ruleLabels())
            QVERIFY(label->x() >= plot.right());
    }

    // The stride is the number of sessions from one axis label to the next, and the test asks for
    // 22 pixels a label. 900 / 40 = 22.5 is enough for a stride of 1. At 180 a session has 4.5
    // pixels, so five of them give 22.5. With 200 sessions on 800 pixels, five give just 20, and
    // the next step is 10, not 6. Without any width the stride is the session count.
    void sessionStride_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("stride");
        QTest::newRow("one") << 1 << 900.0 << 1;
        QTest::newRow("forty at full width") << 40 << 900.0 << 1;
        QTest::newRow("forty in a mini chart") << 40 << 180.0 << 5;
        QTest::newRow("two hundred") << 200 << 900.0 << 5;
        QTest::newRow("two hundred, narrower") << 200 << 800.0 << 10;
        QTest::newRow("no room at all") << 200 << 0.0 << 200;
    }

    void sessionStride()
    {
        QFETCH(int, count);
        QFETCH(qreal, width);
        QFETCH(int, stride);
        QCOMPARE(ProgressChart::sessionStride(count, width, 22), stride);
    }

    void criteriaGrid()
    {
        // Evaluation is missing from the second session and problem from the third, and "x" is not
        // in the rubric. The cards follow the rubric's order; the gate gets none, while novelty
        // has one although it was never scored.
        Rig rig({ withCriteria(marked(60, day(1)), { { "evaluation", 40 }, { "problem", 71 } }),
            withCriteria(marked(61, day(2)), { { "problem", 64 } }),
            withCriteria(marked(62, day(3)), { { "evaluation", 52 }, { "x", 90 } }) });
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        auto *grid = named<CriteriaGrid>(&view, "progress.criteriaGrid");
        QVERIFY(grid);
        QStringList cards;
        for (auto *card : grid->findChildren<CriterionTrendCard *>())
            cards.append(card->objectName());
        QCOMPARE(cards,
            QStringList({ "progress.criterion:problem", "progress.criterion:evaluation",
                "progress.criterion:novelty" }));

        const auto card = [&](const char *id) {
            return named<QWidget>(grid, QStringLiteral("progress.criterion:") + id);
        };
        QCOMPARE(text(card("problem"), "criterion.weight"), "33%");
        QCOMPARE(text(card("evaluation"), "criterion.weight"), "50%");
        // The change compares the last two scores present, two sessions apart here.
        QCOMPARE(text(card("evaluation"), "criterion.value"), "52.0");
        auto *delta = named<DeltaLabel>(card("evaluation"), "delta");
        QVERIFY(delta);
        // 52 - 40 = 12, passing over the session in between. For problem it is 64 - 71 = -7, taken
        // from the first two sessions because the third has no score for it.
        QCOMPARE(delta->delta(), 12.0);
        QCOMPARE(text(card("problem"), "criterion.value"), "64.0");
        QCOMPARE(named<DeltaLabel>(card("problem"), "delta")->delta(), -7.0);
        // Never scored: a red dash, no change, an empty sparkline.
        QCOMPARE(text(card("novelty"), "criterion.value"), "—");
        QCOMPARE(named<TextLabel>(card("novelty"), "criterion.value")->role(), Roles::Color::red);
        QVERIFY(!named<DeltaLabel>(card("novelty"), "delta"));
        auto *spark = named<ProgressChart>(card("novelty"), "criterion.sparkline");
        QCOMPARE(named<QLineSeries>(spark->chart(), "sparkline.line")->count(), 0);

        auto *evaluation = named<ProgressChart>(card("evaluation"), "criterion.sparkline");
        QCOMPARE(evaluation->height(), 40);
        auto *sparkLine = named<QLineSeries>(evaluation->chart(), "sparkline.line");
        // The x values count the scores present, 0 and 1, and not the sessions, so a session
        // without a score leaves no gap in the sparkline.
        QCOMPARE(sparkLine->points(), QList<QPointF>({ { 0, 40 }, { 1, 52 } }));
        auto *area = named<QAreaSeries>(evaluation->chart(), "sparkline.area");
        // A colour keeps its alpha with limited precision, so 12% is compared after rounding.
        // rgb() leaves alpha out, which lets the fill be matched with the opaque band colour of
        // the latest mark, 52.
        QCOMPARE(qRound(area->brush().color().alphaF() * 100), 12);
        QCOMPARE(area->brush().color().rgb(), bandColor(52).rgb());
        // The axes are hidden but still set the scale. Fixed at 0 to 100, it makes the same height
        // mean the same mark on different cards.
        for (QAbstractAxis *axis : evaluation->chart()->axes()) {
            QVERIFY(!axis->isVisible());
            if (axis->orientation() == Qt::Vertical) {
                QCOMPARE(static_cast<QValueAxis *>(axis)->min(), 0.0);
                QCOMPARE(static_cast<QValueAxis *>(axis)->max(), 100.0);
            }
        }
    }

    void criteriaGridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow") << 300 << 1;
        // 472 is the narrowest width that gives two columns; one pixel less falls back to one.
        QTest::newRow("two just fit") << 472 << 2;
        QTest::newRow("just short of two") << 471 << 1;
        QTest::newRow("wide") << 1020 << 4;
    }

    void criteriaGridColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(CriteriaGrid::columnsFor(width), columns);
        CriteriaGrid grid;
        // Five cards are more than the widest case puts in a row (4), so the columns are all used
        // and at least one further row begins.
        for (int i = 0; i < 5; ++i)
            grid.addCard(new CriterionTrendCard(
                RubricCriterion { QString::number(i), "Criterion", 0.2, {}, {} }, { 50, 60 }));
        // The height depends on the width, because fewer columns mean more rows.
        grid.resize(width, grid.heightForWidth(width));
        Screens::settle(&grid);
        QSet<int> lefts;
        for (auto *card : grid.findChildren<CriterionTrendCard *>()) {
            // Distinct left edges give the number of columns really laid out, as a check on
            // columnsFor(). right() is x + width - 1, so a value below the grid's width means the
            // card is fully inside.
            lefts.insert(card->x());
            QVERIFY(card->geometry().right() < width);
        }
        QCOMPARE(lefts.size(), columns);
    }

    void lensChart_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QStringList>("sets");
        QTest::newRow("one session: latest only") << 1 << QStringList { "Latest" };
        QTest::newRow("latest and previous") << 2 << QStringList { "Latest", "Previous" };
    }

    void lensChart()
    {
        QFETCH(int, sessions);
        QFETCH(QStringList, sets);
        // The two sessions list their lenses in different orders, and defence is new in the
        // second. The chart has to match them by id: the previous depth is 3, although it stands
        // first here and second in the latest session.
        VivaSession before = marked(50, day(1));
        before.scorecard->lenses = { { "depth", 3, "" }, { "contribution", 5, "" } };
        VivaSession after = marked(60, day(2));
        after.scorecard->lenses
            = { { "contribution", 7, "" }, { "depth", 6, "" }, { "defence", 8, "" } };
        Rig rig(
            sessions == 1 ? QList<VivaSession> { after } : QList<VivaSession> { before, after });
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        auto *chart = named<ProgressChart>(&view, "progress.lensChart");
        QVERIFY(chart);
        QCOMPARE(chart->height(), 260);
        auto *bars = named<QHorizontalBarSeries>(chart->chart(), "lens.bars");
        QStringList labels;
        for (QLegendMarker *marker : chart->chart()->legend()->markers(bars))
            labels.append(marker->label());
        QVERIFY(chart->chart()->legend()->isVisible());
        // A legend can show its markers in reverse, so the list is turned round where needed to
        // compare what the reader sees: latest before previous.
        QStringList shown = labels;
        if (chart->chart()->legend()->reverseMarkers())
            std::reverse(shown.begin(), shown.end());
        QCOMPARE(shown, sets);
        // Rows from the top: the latest lenses in order.
        auto *rows = named<QBarCategoryAxis>(chart->chart(), "lens.rows");
        // A horizontal bar chart puts its first category at the bottom, so the reversed list reads
        // from the top.
        QStringList top = rows->categories();
        std::reverse(top.begin(), top.end());
        QCOMPARE(top,
            QStringList({ Lenses::title("contribution"), Lenses::title("depth"),
                Lenses::title("defence") }));
        auto *latest = named<QBarSet>(chart->chart(), "lens.latest");
        // A bar set is indexed by category position, counted from the bottom, so the index is
        // looked up by title instead of being written as a number.
        QCOMPARE(latest->at(rows->categories().indexOf(Lenses::title("defence"))), 8.0);
        if (sessions == 2) {
            auto *previous = named<QBarSet>(chart->chart(), "lens.previous");
            QCOMPARE(previous->at(rows->categories().indexOf(Lenses::title("depth"))), 3.0);
            QCOMPARE(qRound(previous->color().alphaF() * 100), 45);
        } else {
            // With one session there must be no second set at all, not even an empty one, or the
            // legend would gain an entry.
            QVERIFY(!named<QBarSet>(chart->chart(), "lens.previous"));
        }
        auto *score = named<QValueAxis>(chart->chart(), "lens.score");
        QCOMPARE(score->min(), 0.0);
        QCOMPARE(score->max(), 10.0);
    }

    void deliveryCharts_data()
    {
        QTest::addColumn<QList<bool>>("measured");
        QTest::addColumn<QList<qreal>>("numbers");
        QTest::addColumn<bool>("target");
        // The third session has no measurements and the x values go from 2 to 4: points keep their
        // session number and do not close up. In the second row nothing is measured, and the four
        // charts are still there, empty and without a target line.
        QTest::newRow("third of four without measurements")
            << QList<bool> { true, true, false, true } << QList<qreal> { 1, 2, 4 } << true;
        QTest::newRow("no measurements")
            << QList<bool> { false, false } << QList<qreal> {} << false;
    }

    void deliveryCharts()
    {
        QFETCH(QList<bool>, measured);
        QFETCH(QList<qreal>, numbers);
        QFETCH(bool, target);
        QList<VivaSession> sessions;
        for (qsizetype i = 0; i < measured.size(); ++i) {
            VivaSession s = marked(50, day(1).addDays(i));
            // The targets differ on purpose of the check below: sessions 1, 2 and 4 get 10, 11 and
            // 13, and the rule at 13 shows that the latest one counts.
            if (measured.at(i))
                s.delivery->targetPresentationMinutes = 10 + double(i);
            else
                s.delivery.reset();
            sessions.append(s);
        }
        Rig rig(sessions);
        ProgressDashboard view(activeRubric(), rig.store.get());
        show(view);
        auto *row = named<QWidget>(&view, "progress.deliveryCharts");
        QVERIFY(row);
        QStringList titles;
        const QList<QWidget *> minis = row->findChildren<QWidget *>("progress.mini");
        QCOMPARE(minis.size(), 4);
        for (QWidget *mini : minis) {
            titles.append(text(mini, "mini.title"));
            auto *chart = named<ProgressChart>(mini, "mini.chart");
            QCOMPARE(chart->height(), 120);
            auto *line = named<QLineSeries>(chart->chart(), "mini.line");
            QCOMPARE(xs(line), numbers);
            QVERIFY(line->pointsVisible());
            auto *x = named<QValueAxis>(chart->chart(), "mini.x");
            QCOMPARE(x->tickInterval(), 1.0);
            QVERIFY(!x->isGridLineVisible());
        }
        QCOMPARE(titles,
            QStringList({ "Presentation minutes", "Words per minute", "Filler words",
                "Avg answer (words)" }));
        auto *minutes = named<ProgressChart>(minis.first(), "mini.chart");
        auto *rule = named<QLineSeries>(minutes->chart(), "mini.target");
        // A null rule is the expected result in the row without measurements, which is why the
        // style checks sit behind a test for it.
        QCOMPARE(bool(rule), target);
        if (rule) {
            QCOMPARE(rule->at(0).y(), 13.0);
            QCOMPARE(rule->pen().dashPattern(), QList<qreal>({ 3, 3 }));
            QCOMPARE(qRound(rule->pen().color().alphaF() * 100), 60);
        }
        for (QWidget *mini : minis.mid(1))
            QVERIFY(!named<QLineSeries>(mini, "mini.target"));
    }

    // Points at zero and at the top of the data are drawn whole, not cut by the plot's edge,
    // and the labels stay on round numbers from zero.
    void miniChartScale_data()
    {
        QTest::addColumn<QList<qreal>>("values");
        QTest::addColumn<double>("rule"); // 0: none
        QTest::addColumn<QList<qreal>>("labels");
        QTest::newRow("top at a round number")
            << QList<qreal> { 0, 5, 10, 1, 6 } << 0.0 << QList<qreal> { 0, 2.5, 5, 7.5, 10 };
        // The rule counts for the scale as well: the data end at 11.5, but the labels go on to 15.
        QTest::newRow("the target above the data")
            << QList<qreal> { 10, 11.5 } << 15.0 << QList<qreal> { 0, 5, 10, 15 };
        // Values that are all zero span no height, so the axis is labelled up to 1.
        QTest::newRow("all zero") << QList<qreal> { 0, 0 } << 0.0 << QList<qreal> { 0, 1 };
        QTest::newRow("one point") << QList<qreal> { 60 } << 0.0 << QList<qreal> { 0, 20, 40, 60 };
    }
    void miniChartScale()
    {
        QFETCH(QList<qreal>, values);
        QFETCH(double, rule);
        QFETCH(QList<qreal>, labels);
        Progress::MiniChart input { "Filler words", {}, std::nullopt };
        for (qsizetype i = 0; i < values.size(); ++i)
            input.points.append({ double(i + 1), values.at(i) });
        if (rule > 0)
            input.rule = rule;
        // The block gets no parent here, so the unique_ptr deletes it.
        std::unique_ptr<QWidget> block(ProgressCharts::miniChart(input));
        block->resize(240, 150);
        Screens::settle(block.get());
        auto *view = named<ProgressChart>(block.get(), "mini.chart");
        auto *y = named<QValueAxis>(view->chart(), "mini.y");
        // Anchor and interval of a QValueAxis take effect only with dynamic ticks.
        QCOMPARE(y->tickType(), QValueAxis::TicksDynamic);
        QCOMPARE(y->tickAnchor(), 0.0);
        QList<qreal> ticks;
        // Rebuilds the labels as the axis places them, from 0 in steps of the interval. The
        // maximum may lie above the last label to make room for the marker, but by less than a
        // full step, or an extra tick would appear. The expected steps (2.5, 5, 1 and 20) add up
        // without rounding errors.
        for (qreal at = y->tickAnchor(); at <= y->max(); at += y->tickInterval())
            ticks.append(at);
        QCOMPARE(ticks, labels);
        auto *line = named<QLineSeries>(view->chart(), "mini.line");
        const QRectF plot = view->chart()->plotArea();
        // The marker size is kept clear both above and below the centre of a point. Chart
        // positions grow downwards, so the top edge has the smaller value.
        const qreal radius = line->markerSize();
        for (const QPointF &p : line->points()) {
            const QPointF at = view->chart()->mapToPosition(p, line);
            QVERIFY2(at.y() - radius >= plot.top() && at.y() + radius <= plot.bottom(),
                qPrintable(QString("%1 at %2 in %3..%4")
                               .arg(p.y())
                               .arg(at.y())
                               .arg(plot.top())
                               .arg(plot.bottom())));
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1;
        QTest::newRow("5") << 5;
        QTest::newRow("40") << 40;
    }

    void screenshots()
    {
        QFETCH(int, count);
        // These pictures use the built-in rubric instead of the short one above, so the check for
        // clipped labels runs on its own criterion names.
        Rig rig(markedSeries(count));
        ProgressDashboard view(Rubric::builtin(), rig.store.get());
        show(view);
        QCOMPARE(view.graded().size(), count);
        QCOMPARE(Screens::clippedLabels(&view), QStringList());
        const QString name = QStringLiteral("progress-%1").arg(count);
        QVERIFY(Screens::save(&view, name));
        auto *scroll = named<QScrollArea>(&view, "progress.scroll");
        QScrollBar *bar = scroll->verticalScrollBar();
        // Saves one more picture for each viewport scrolled. setValue() stops at the maximum, so
        // the last step may be shorter and the loop ends. If everything fits at once, value and
        // maximum are equal and the first picture is the only one.
        for (int page = 1; bar->value() < bar->maximum(); ++page) {
            bar->setValue(bar->value() + scroll->viewport()->height());
            Screens::settle(&view);
            QVERIFY(Screens::save(&view, name + QStringLiteral("-%1").arg(page)));
        }
    }
};

// Widgets and charts need a QApplication, which this macro creates before the slots run.
QTEST_MAIN(TestProgressDashboard)
#include "tst_progressdashboard.moc"
