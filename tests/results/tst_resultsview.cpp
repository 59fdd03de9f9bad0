// The results tab: which cards a session gets and in which order, the rubric it is read
// against, the gate row and the previous session's values.

#include "criterionrow.h"
#include "deliverybox.h"
#include "deltalabel.h"
#include "lensrow.h"
#include "resultsessions.h"
#include "resultsview.h"
#include "screens.h"
#include "section2.h"
#include "sessiondetailview.h"
#include "symbollabel.h"
#include "textlabel.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

#include <algorithm>

using namespace ResultSessions;

namespace {

// The cards shown, top to bottom and left to right as laid out.
QStringList shownCards(QWidget *view)
{
    // findChildren() walks the whole widget tree and returns it in child order, not screen order,
    // hence the sort below. isVisible() holds only when every ancestor is shown too, so a test
    // settles its view before calling this; a view not yet shown gives an empty list.
    QList<QWidget *> cards;
    for (QWidget *w : view->findChildren<QWidget *>()) {
        if (w->objectName().startsWith("results.card:") && w->isVisible())
            cards.append(w);
    }
    // pos() is relative to each widget's own parent. Mapping to the view puts cards with different
    // parents on one scale.
    const auto at = [view](QWidget *w) { return w->mapTo(view, QPoint(0, 0)); };
    // Rows come first, then columns: cards at (0, 100) and (490, 100) compare by x, while one at
    // (0, 300) follows both. Two cards count as side by side only if their top edges are exactly
    // equal; one pixel of difference makes the higher one first.
    std::stable_sort(cards.begin(), cards.end(), [&](QWidget *a, QWidget *b) {
        return at(a).y() != at(b).y() ? at(a).y() < at(b).y() : at(a).x() < at(b).x();
    });
    QStringList names;
    for (QWidget *w : cards)
        names.append(w->objectName().mid(int(qstrlen("results.card:"))));
    return names;
}

// The symbol is drawn in the dimmed text colour alone, whatever colours its icon has.
bool inSecondaryColour(const SymbolLabel *symbol)
{
    // ARGB32 stores the colour channels without multiplying them by alpha, so a half-transparent
    // edge pixel can still be compared with the wanted colour.
    const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor want = Roles::color(Roles::Color::secondary);
    int strong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint antialiased pixels are left out because rounding distorts their colour. Alpha
            // 127 is skipped, 128 is checked.
            if (c.alpha() < 128)
                continue;
            ++strong;
            // Each channel may be off by 3: for a wanted red of 120, 117 to 123 passes and 124
            // fails. One strong pixel outside the range is enough to reject the symbol.
            if (qAbs(c.red() - want.red()) > 3 || qAbs(c.green() - want.green()) > 3
                || qAbs(c.blue() - want.blue()) > 3)
                return false;
        }
    }
    // An empty or fully transparent pixmap has nothing to compare and must not pass for a dimmed
    // symbol.
    return strong > 0;
}

QString sectionTitle(QWidget *view, const char *card)
{
    // A card that is missing, or is not a Section2, yields a text such as "<no claims>", so the
    // comparison fails with a readable message instead of following a null pointer.
    auto *section = view->findChild<Section2 *>(QStringLiteral("results.card:") + card);
    return section ? section->title() : QString("<no %1>").arg(card);
}

} // namespace

class TestResultsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unmarkedShowsOnlyThePlaceholder()
    {
        // Comparison, delivery and a marked previous session are all supplied, so only the absent
        // scorecard can be what keeps the cards away.
        VivaSession s = unmarked(VivaPhase::failed, true, true);
        s.comparison = ProgressComparison { "better", {}, {}, {}, {}, std::nullopt };
        s.delivery = DeliveryStats {};
        ResultsView view(s, marked(60, day(1)));
        view.resize(1100, 620);
        Screens::settle(&view);
        FIND_NAMED(QLabel, heading, &view, "results.placeholder");
        QCOMPARE(heading->text(), "Not marked yet");
        FIND_NAMED(SymbolLabel, symbol, &view, "results.placeholderSymbol");
        QVERIFY(inSecondaryColour(symbol));
        QVERIFY(shownCards(&view).isEmpty());
        // The placeholder stands in place of the scroll area, not inside it.
        QVERIFY(!view.findChild<QScrollArea *>("results.scroll"));
        QCOMPARE(Screens::clippedLabels(&view), QStringList());
        QVERIFY(Screens::save(&view, "results-unmarked"));
    }

    // The hint names the button the header shows for the session.
    void placeholderNamesTheWayOn_data()
    {
        QTest::addColumn<VivaSession>("session");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("button");
        const QString kept = " Your transcript, screens and examiner conversation are saved.";
        QTest::newRow("examiner failed while questioning")
            << unmarked(VivaPhase::questioning, true, true)
            << "Press Resume questions above to go on where the questions stopped; the marking "
               "follows them."
                + kept
            << "detail.resume";
        QTest::newRow("questioning before any question") << unmarked(VivaPhase::questioning, false,
            true) << "Press Retry marking above." + kept << "detail.retry";
        QTest::newRow("marking failed") << unmarked(VivaPhase::failed, true, true)
                                        << "Press Retry marking above." + kept << "detail.retry";
        QTest::newRow("nothing said")
            << unmarked(VivaPhase::failed, false, false)
            << "There is nothing to mark: no speech was recognised in this session."
            << "";
    }
    void placeholderNamesTheWayOn()
    {
        QFETCH(VivaSession, session);
        QFETCH(QString, hint);
        QFETCH(QString, button);
        QCOMPARE(ResultsView::placeholderHint(session), hint);
        const SessionDetailView::Actions actions
            = SessionDetailView::actionsFor(session, VivaStage(VivaStage::Kind::idle));
        if (button == "detail.resume")
            QVERIFY(actions.resumeShown && actions.resumeEnabled);
        else if (button == "detail.retry")
            QVERIFY(!actions.resumeShown && actions.retryEnabled);
        else
            QVERIFY(!actions.resumeShown && !actions.retryEnabled);
    }

    void cardOrderAndVisibility_data()
    {
        QTest::addColumn<bool>("comparison");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("emptyLists");
        QTest::addColumn<bool>("delivery");
        QTest::addColumn<QStringList>("cards");
        // These six cards are expected in every row, even where the strengths list is emptied.
        // Only the cards around them come and go.
        const QStringList middle { "summary", "criteria", "lenses", "actions", "strengths",
            "weaknesses" };
        QTest::newRow("marked") << false << false << false << true
                                << middle
                + QStringList { "claims", "contradictions", "outcomes", "delivery" };
        QTest::newRow("marked with comparison") << true << true << false << true
                                                << QStringList { "comparison" } + middle
                + QStringList { "claims", "contradictions", "outcomes", "delivery" };
        // Emptying the lists removes the claims and contradictions cards, and resetting the
        // delivery removes the last one, so outcomes alone follows the middle block.
        QTest::newRow("marked without previous, no claims, no delivery")
            << false << false << true << false << middle + QStringList { "outcomes" };
    }
    void cardOrderAndVisibility()
    {
        QFETCH(bool, comparison);
        QFETCH(bool, previous);
        QFETCH(bool, emptyLists);
        QFETCH(bool, delivery);
        QFETCH(QStringList, cards);
        VivaSession s = marked(64.04, day(5));
        if (comparison)
            s.comparison = ProgressComparison { "Steadier.", { "timing" }, {}, { "evidence" },
                { "numbers" }, std::nullopt };
        if (emptyLists) {
            s.scorecard->unsupported_claims.clear();
            s.scorecard->contradictions.clear();
            s.scorecard->strengths.clear(); // the card stays, with its dash
        }
        if (!delivery)
            s.delivery.reset();
        // Wrapping the session in std::optional gives both branches of the conditional a common
        // type; a plain VivaSession and std::nullopt have none.
        ResultsView view(s, previous ? std::optional(marked(58, day(1))) : std::nullopt);
        view.resize(1100, 3000);
        Screens::settle(&view);
        QCOMPARE(shownCards(&view), cards);
        QCOMPARE(sectionTitle(&view, "summary"), "Examiner's summary");
        QCOMPARE(sectionTitle(&view, "lenses"), "Examiner lenses (beyond the rubric)");
        QCOMPARE(sectionTitle(&view, "actions"), "Top actions for next session");
        QCOMPARE(sectionTitle(&view, "outcomes"), "Learning outcomes");
        if (!emptyLists) {
            QCOMPARE(sectionTitle(&view, "claims"), "Claims made without enough support");
            QCOMPARE(sectionTitle(&view, "contradictions"),
                "Inconsistencies with your submitted materials");
            FIND_NAMED(QLabel, claim, &view, "results.claim");
            QCOMPARE(claim->text(), "You said: 200 users took part");
        } else {
            auto *strengths = view.findChild<QWidget *>("results.card:strengths");
            QVERIFY(strengths->findChild<QLabel *>("bullets.empty"));
        }
        // The column is at most 980 wide and centred.
        FIND_NAMED(QWidget, column, &view, "results.column");
        // The view is 1100 wide, more than the column's limit, so the column must stop growing at
        // exactly 980 and leave 120 to share between the margins.
        QCOMPARE(column->width(), 980);
        const int left = column->mapTo(&view, QPoint(0, 0)).x();
        const int right = view.width() - left - column->width();
        // A vertical scroll bar takes its width from the right side only, and halving an odd
        // remainder costs one pixel more. With a bar of 15 the viewport is 1085, left is 52 and
        // right is 68: the difference of 16 is just allowed.
        QVERIFY2(qAbs(left - right) <= qApp->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 1,
            qPrintable(QString("%1 | %2").arg(left).arg(right)));
    }

    void builtinRubricWhenTheSessionHasNone()
    {
        VivaSession s = marked(64.04, day(5));
        // Two of the built-in graded criteria, stored in reverse order, and one unknown id.
        s.scorecard->criteria = { s.scorecard->criteria.at(2), s.scorecard->criteria.at(1) };
        // A score whose id the rubric does not know gets no row: made_up is absent from the rows
        // expected below.
        s.scorecard->criteria.append(CriterionScore { "made_up", "Good", 60, {}, {}, {} });
        ResultsView view(s, std::nullopt);
        // The title rounds the mark to one decimal, so 64.04 reads 64.0.
        QCOMPARE(sectionTitle(&view, "criteria"),
            "Rubric (5PRJX047K Final Project — PP viva) — weighted mark 64.0");
        auto *card = view.findChild<QWidget *>("results.card:criteria");
        QStringList rows;
        // The view is never laid out here, so the order of the rows is read from the widget tree,
        // not from their positions.
        for (CriterionRow *row : card->findChildren<CriterionRow *>())
            rows.append(row->objectName());
        QCOMPARE(rows, QStringList({ "criterion:problem", "criterion:design" }));
        // The built-in rubric's first gate.
        FIND_NAMED(QLabel, gate, &view, "results.gate");
        QCOMPARE(gate->text(), "Signed ethics application (pass/fail gate)");
    }

    void gateRow_data()
    {
        QTest::addColumn<int>("gates");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("role");
        QTest::newRow("confirmed, green") << 1 << "confirmed"
                                          << "confirmed" << int(Roles::Color::green);
        QTest::newRow("not_mentioned, orange") << 1 << "not_mentioned"
                                               << "not mentioned" << int(Roles::Color::orange);
        QTest::newRow("unclear, orange") << 1 << "unclear"
                                         << "unclear" << int(Roles::Color::orange);
        QTest::newRow("two gates: the first") << 2 << "confirmed"
                                              << "confirmed" << int(Roles::Color::green);
        // Without a gate the test returns before it compares status and role, so the last two
        // values of this row are only fillers.
        QTest::newRow("no gates") << 0 << "confirmed"
                                  << "" << 0;
    }
    void gateRow()
    {
        QFETCH(int, gates);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        QFETCH(int, role);
        Rubric own;
        own.module = "Own module";
        // The weight 0.29 tests the rounding: 0.29 * 100 is slightly below 29 in floating point,
        // so cutting off the decimals would show 28%.
        own.criteria = { RubricCriterion { "design", "Design", 0.29, {}, {} } };
        // A weight of 0 is what makes a criterion a gate here. With two gates this adds "Gate 0"
        // and "Gate 1", and only "Gate 0" may appear.
        for (int i = 0; i < gates; ++i)
            own.criteria.append(RubricCriterion {
                "gate" + QString::number(i), "Gate " + QString::number(i), 0, {}, {} });
        // A mark of 0 is a real mark: it must show as 0.0 and not as an unmarked session.
        VivaSession s = marked(0, day(5));
        s.rubric = own;
        s.scorecard->ethics_gate.status = status;
        ResultsView view(s, std::nullopt);
        QCOMPARE(sectionTitle(&view, "criteria"), "Rubric (Own module) — weighted mark 0.0");
        QCOMPARE(view.findChild<QLabel *>("criterion.weight")->text(), "29%");
        auto *gate = view.findChild<QLabel *>("results.gate");
        auto *state = view.findChild<TextLabel *>("results.gateStatus");
        auto *note = view.findChild<QLabel *>("results.gateNote");
        // Title, status and note have to disappear together. The return keeps the null pointers
        // from being used below.
        if (gates == 0) {
            QVERIFY(!gate && !state && !note);
            return;
        }
        QVERIFY(gate && state && note);
        // findChild() stops at the first match, so only the count can show that the second gate
        // has no row.
        QCOMPARE(view.findChildren<QLabel *>("results.gate").size(), 1);
        QCOMPARE(gate->text(), "Gate 0 (pass/fail gate)");
        QCOMPARE(state->text(), shown);
        QCOMPARE(int(*state->role()), role);
        QCOMPARE(note->text(), "Ethics approval was not mentioned.");
    }

    void previousValues()
    {
        VivaSession s = marked(64, day(5));
        VivaSession before = marked(58, day(1));
        // The current session has an evidence lens and the previous one now lacks it. Its row must
        // stay, but without a delta, since a missing score is not a score of zero.
        before.scorecard->lenses.removeIf([](const LensScore &l) { return l.id == "evidence"; });
        before.scorecard->lenses.first().score = 5; // contribution: 7 against 5
        before.scorecard->criteria.first().mark = 50; // evaluation: 55 against 50
        ResultsView view(s, before);
        auto *contribution = view.findChild<LensRow *>("lens:contribution");
        QCOMPARE(contribution->findChild<DeltaLabel *>("lens.delta")->valueText(), "+2.0");
        auto *evidence = view.findChild<LensRow *>("lens:evidence");
        QVERIFY(evidence);
        QVERIFY(!evidence->findChild<DeltaLabel *>("lens.delta"));
        auto *evaluation = view.findChild<CriterionRow *>("criterion:evaluation");
        QCOMPARE(evaluation->findChild<DeltaLabel *>("criterion.delta")->valueText(), "+5.0");
        // The delta has to exist while the row is still closed, so that a change is not hidden
        // until someone opens it.
        QVERIFY(!evaluation->isOpen());
        QCOMPARE(view.findChild<QLabel *>("delivery.previous:1")->text(), "previous: 137");

        ResultsView alone(s, std::nullopt);
        QVERIFY(!alone.findChild<DeltaLabel *>());
        // Without a previous session the DeltaLabels are not created at all, whereas this label
        // stays and is only empty.
        QVERIFY(alone.findChild<QLabel *>("delivery.previous:1")->text().isEmpty());
        // A previous session without a scorecard gives no previous scores either.
        ResultsView unmarkedBefore(s, unmarked(VivaPhase::failed, true, true, day(1)));
        QVERIFY(!unmarkedBefore.findChild<DeltaLabel *>());
    }

    void textsAsStored()
    {
        VivaSession s = marked(64, day(5));
        s.scorecard->overall_comment = "<b>not bold</b>";
        ResultsView view(s, std::nullopt);
        QStringList actions;
        for (QLabel *label : view.findChildren<QLabel *>()) {
            // The numbers of the actions are recognised by their text: at most three characters
            // ending in a full stop, such as "1." or "10.". Any other label of that shape in the
            // view would end up in this list and fail the comparison.
            if (label->text().endsWith('.') && label->text().size() <= 3)
                actions.append(label->text());
        }
        QCOMPARE(actions, QStringList({ "1.", "2.", "3." }));
        FIND_NAMED(QLabel, comment, &view, "results.comment");
        // QLabel's default format guesses from the text and would take these tags for rich text.
        // The format has to be set explicitly for them to appear as typed.
        QCOMPARE(comment->textFormat(), Qt::PlainText);
        QCOMPARE(comment->text(), "<b>not bold</b>");
        FIND_NAMED(QLabel, confidence, &view, "results.confidence");
        QCOMPARE(confidence->text(), "Short Q&A: only two questions were answered.");
        FIND_NAMED(SymbolLabel, info, &view, "results.confidenceSymbol");
        QVERIFY(inSecondaryColour(info));
        s.scorecard->confidence_note.clear();
        // An empty note leaves no label behind, rather than a blank one.
        ResultsView noNote(s, std::nullopt);
        QVERIFY(!noNote.findChild<QLabel *>("results.confidence"));
    }

    void screenshot()
    {
        VivaSession s = marked(64.04, day(5));
        s.comparison = ProgressComparison { "Steadier than last time, with a clearer demo.",
            { "Timing", "Slides" }, {}, { "Evaluation evidence" }, { "Baseline numbers" },
            std::nullopt };
        ResultsView view(s, marked(58, day(1)));
        view.resize(1100, 720);
        Screens::settle(&view);
        QCOMPARE(Screens::clippedLabels(&view), QStringList());
        QVERIFY(Screens::save(&view, "results-marked"));
        auto *scroll = view.findChild<QScrollArea *>("results.scroll");
        // The scroll range comes from the layout, so maximum() is meaningful only after the view
        // has been settled.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(Screens::save(&view, "results-marked-end"));
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestResultsView)
#include "tst_resultsview.moc"
