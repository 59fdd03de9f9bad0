// The result cards: change labels on both sides of ±0.5, the next band, the weight percentage
// on a criterion row, the delivery rows and the comparison columns.

#include "bulletlist.h"
#include "comparisonbox.h"
#include "criterionrow.h"
#include "deliverybox.h"
#include "deltalabel.h"
#include "elidedlabel.h"
#include "lensrow.h"
#include "resultsessions.h"
#include "scorebar.h"
#include "screens.h"
#include "section2.h"
#include "textlabel.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

// Lets these enums travel through QVariant, which the test data columns and QFETCH rely on.
Q_DECLARE_METATYPE(Roles::Color)
Q_DECLARE_METATYPE(DeltaLabel::Direction)

namespace {

// Has a descriptor for each band in Rubric::bandOrder, so a test can remove or blank one entry to
// get its case.
RubricCriterion criterion(double weight = 0.25)
{
    RubricCriterion c;
    c.id = "design";
    c.name = "Design and method";
    c.weight = weight;
    c.descriptor = "How and why";
    for (const QString &band : Rubric::bandOrder)
        c.bands.insert(band, band + " descriptor");
    return c;
}

// Carries the same id as criterion(), so that the two describe one row.
CriterionScore score(qint64 mark, const QString &band = "Good")
{
    CriterionScore s;
    s.id = "design";
    s.band = band;
    s.mark = mark;
    return s;
}

// A missing label gives a marker text instead of a null pointer, so the comparison that follows
// fails and prints the name that was not found.
QString textOf(QWidget *parent, const char *name)
{
    auto *label = parent->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

using ResultSessions::delivery;

} // namespace

// Builds the card widgets straight from plain data and looks into them through the object names of
// their children, so renaming a child breaks these tests. Slots ending in _data supply rows to the
// slot with the same name before the ending; the others run once.
class TestResultCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deltaLabel_data()
    {
        QTest::addColumn<double>("delta");
        QTest::addColumn<QString>("value");
        QTest::addColumn<DeltaLabel::Direction>("direction");
        QTest::addColumn<Roles::Color>("role");
        using D = DeltaLabel::Direction;
        using R = Roles::Color;
        // The direction follows the unrounded change while the text has one decimal: 0.5 and 0.51
        // both read "+0.5", but only the second points up. Exactly 0.5 either way is still flat.
        QTest::newRow("+0.5 flat") << 0.5 << "+0.5" << D::flat << R::secondary;
        QTest::newRow("+0.51 up") << 0.51 << "+0.5" << D::up << R::green;
        QTest::newRow("+0.6 up") << 0.6 << "+0.6" << D::up << R::green;
        QTest::newRow("-0.5 flat") << -0.5 << "-0.5" << D::flat << R::secondary;
        QTest::newRow("-0.51 down, unrounded") << -0.51 << "-0.5" << D::down << R::red;
        QTest::newRow("0") << 0.0 << "+0.0" << D::flat << R::secondary;
        // NaN must end up flat and in the neutral colour, though its text still gets a plus sign.
        QTest::newRow("NaN flat") << std::nan("") << "+nan" << D::flat << R::secondary;
        QTest::newRow("+3 vs previous") << 3.0 << "+3.0 vs previous" << D::up << R::green;
    }
    void deltaLabel()
    {
        QFETCH(double, delta);
        QFETCH(QString, value);
        QFETCH(DeltaLabel::Direction, direction);
        QFETCH(Roles::Color, role);
        // The expected text also decides the input: a row that ends in " vs previous" builds its
        // label with that suffix, the others with none.
        const QString suffix = value.endsWith(" vs previous") ? " vs previous" : "";
        DeltaLabel label(delta, suffix);
        QCOMPARE(label.valueText(), value);
        QCOMPARE(label.direction(), direction);
        // The arrow comes from DeltaLabel itself, so this checks how arrow and value are joined;
        // criterionRow spells out the flat arrow.
        QCOMPARE(label.text(), DeltaLabel::arrow(direction) + " " + value);
        QCOMPARE(label.textColor(), Roles::color(role));
    }

    // dropGood and emptyGood change the entry for Good, the band after Satisfactory, so they are
    // set only in rows that start from Satisfactory. Band names must match exactly, including
    // case, to have a next band.
    void nextBand_data()
    {
        QTest::addColumn<QString>("band");
        QTest::addColumn<bool>("dropGood");
        QTest::addColumn<bool>("emptyGood");
        QTest::addColumn<QString>("line"); // empty: no next-band line
        QTest::newRow("Very good -> Exceptional")
            << "Very good" << false << false << "Next band (Exceptional): Exceptional descriptor";
        QTest::newRow("Fail -> Marginal fail")
            << "Fail" << false << false << "Next band (Marginal fail): Marginal fail descriptor";
        QTest::newRow("top band") << "Exceptional" << false << false << "";
        QTest::newRow("case differs") << "very good" << false << false << "";
        QTest::newRow("unknown band") << "Excellent" << false << false << "";
        // A descriptor that is present but empty still gives a line, while a removed one gives
        // none.
        QTest::newRow("empty descriptor kept")
            << "Satisfactory" << false << true << "Next band (Good): ";
        QTest::newRow("no descriptor") << "Satisfactory" << true << false << "";
    }
    void nextBand()
    {
        QFETCH(QString, band);
        QFETCH(bool, dropGood);
        QFETCH(bool, emptyGood);
        QFETCH(QString, line);
        RubricCriterion c = criterion();
        if (dropGood)
            c.bands.remove("Good");
        if (emptyGood)
            c.bands["Good"] = "";
        // The mark stays at 60 in each row, so the differences in the result come from the band
        // and the descriptors alone.
        CriterionRow row(c, score(60, band), std::nullopt);
        auto *shown = row.findChild<QLabel *>("criterion.nextBand");
        // A null QString equals an empty one, so a missing label matches the empty expected line
        // and one comparison covers both outcomes.
        QCOMPARE(shown ? shown->text() : QString(), line);
        // The static function must agree with the widget: it has a value exactly when a line is
        // expected.
        QCOMPARE(CriterionRow::nextBand(c, score(60, band)).has_value(), !line.isEmpty());
    }

    void criterionWeight_data()
    {
        QTest::addColumn<double>("weight");
        QTest::addColumn<QString>("text");
        // 0.29 * 100 comes out just under 29 in binary floating point, so bare truncation would
        // show 28%. The weight must read 29% and yet 0.125 must become 12%, not round up to 13%.
        QTest::newRow("0.29 reads 29%") << 0.29 << "29%";
        QTest::newRow("0.125 truncates") << 0.125 << "12%";
        QTest::newRow("0.999 truncates") << 0.999 << "99%";
        QTest::newRow("1.0") << 1.0 << "100%";
    }
    void criterionWeight()
    {
        QFETCH(double, weight);
        QFETCH(QString, text);
        CriterionRow row(criterion(weight), score(64), std::nullopt);
        QCOMPARE(textOf(&row, "criterion.weight"), text);
    }

    void criterionRow()
    {
        CriterionScore s = score(64);
        // Evidence and improve get entries and gaps stays empty, so that one row covers both the
        // parts that appear and the part that is left out.
        s.evidence = { "said \"we chose MVC\"" };
        s.improve = { "compare two designs" };
        CriterionRow alone(criterion(), s, std::nullopt);
        QCOMPARE(textOf(&alone, "criterion.name"), "Design and method");
        QCOMPARE(textOf(&alone, "criterion.band"), "Good");
        QCOMPARE(textOf(&alone, "criterion.mark"), "64");
        // With no earlier score there is no change label at all, not an empty one.
        QVERIFY(!alone.findChild<DeltaLabel *>("criterion.delta"));
        FIND_NAMED(ScoreBar, bar, &alone, "criterion.bar");
        // The mark is out of 100, so 64 fills 0.64 of the bar.
        QCOMPARE(bar->fraction(), 0.64);
        QCOMPARE(bar->tintRole(), Roles::Color::teal);

        // Collapsed at first; the disclosure control opens only the parts that have entries.
        QVERIFY(!alone.isOpen());
        // isVisible() is true only when the ancestors are shown too, so without this the check
        // after the click would fail even with the details open.
        alone.show();
        FIND_NAMED(QWidget, details, &alone, "criterion.details");
        QVERIFY(!details->isVisible());
        FIND_NAMED(QToolButton, toggle, &alone, "criterion.toggle");
        toggle->click();
        QVERIFY(alone.isOpen());
        QVERIFY(details->isVisible());
        QVERIFY(alone.findChild<BulletList *>("criterion.evidence"));
        QVERIFY(!alone.findChild<BulletList *>("criterion.gaps"));
        QCOMPARE(
            alone.findChild<BulletList *>("criterion.improve")->dotColor(), Roles::Color::blue);
        QCOMPARE(alone.findChild<BulletList *>("criterion.evidence")->dotColor(),
            Roles::Color::secondary);
        toggle->click();
        QVERIFY(!details->isVisible());

        // An equal earlier mark still gives a label, unlike a missing earlier score.
        CriterionRow same(criterion(), s, score(64));
        FIND_NAMED(DeltaLabel, flat, &same, "criterion.delta");
        QCOMPARE(flat->text(), "→ +0.0");
        // The change is the current mark less the earlier one: 64 - 58 = +6.0.
        CriterionRow better(criterion(), s, score(58));
        QCOMPARE(better.findChild<DeltaLabel *>("criterion.delta")->valueText(), "+6.0");
    }

    // A long name is cut to one line rather than pushing the bar and the mark out of the card.
    void criterionRowInANarrowCard()
    {
        RubricCriterion c = criterion();
        c.name = "Implementation, technical achievement and the quality of the engineering "
                 "evidence offered for it";
        QWidget card;
        auto *stack = new QVBoxLayout(&card);
        auto *row = new CriterionRow(c, score(64), score(60));
        // The layout makes the card the row's parent, so the row is freed with the card on the
        // stack.
        stack->addWidget(row);
        card.resize(560, 80);
        // The name is shortened to fit the width it is given, so the layout must settle before its
        // text is checked.
        Screens::settle(&card);
        QVERIFY(row->width() <= 560);
        FIND_NAMED(ElidedLabel, name, row, "criterion.name");
        QCOMPARE(name->fullText(), c.name);
        QVERIFY2(name->text().endsWith(u'…'), qPrintable(name->text()));
        FIND_NAMED(QWidget, delta, row, "criterion.delta");
        // Maps the right edge of the change label into the card's coordinates. The row's own width
        // would not reveal a child that sticks out beyond it.
        QVERIFY(delta->mapTo(&card, QPoint(delta->width(), 0)).x() <= card.width());
        QVERIFY(Screens::save(&card, "cards-narrow"));
    }

    // Scores are out of 10 and take the colour of ten times their value, so 6 is teal just as the
    // mark of 64 is in criterionRow.
    void lensRow_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("score");
        QTest::addColumn<Roles::Color>("tint");
        QTest::newRow("4 tints as 40") << "depth" << qint64(4) << Roles::Color::orange;
        QTest::newRow("7 tints as 70") << "evidence" << qint64(7) << Roles::Color::green;
        QTest::newRow("unknown id") << "made_up" << qint64(6) << Roles::Color::teal;
    }
    void lensRow()
    {
        QFETCH(QString, id);
        QFETCH(qint64, score);
        QFETCH(Roles::Color, tint);
        LensScore lens { id, score, "A comment" };
        LensRow row(lens, std::nullopt);
        if (id == "made_up")
            QCOMPARE(textOf(&row, "lens.title"), id); // an unknown lens shows its id
        QCOMPARE(textOf(&row, "lens.score"), QString::number(score) + "/10");
        QCOMPARE(textOf(&row, "lens.comment"), "A comment");
        QCOMPARE(row.findChild<ScoreBar *>("lens.bar")->tintRole(), tint);
        QVERIFY(!row.findChild<DeltaLabel *>("lens.delta"));
        // The earlier score is 2 higher whatever the row, so the change is always score - (score +
        // 2) = -2.0.
        LensRow compared(lens, LensScore { id, score + 2, {} });
        QCOMPARE(compared.findChild<DeltaLabel *>("lens.delta")->valueText(), "-2.0");
    }

    // An empty list shows a dash in the secondary colour instead of the dot colour it was given.
    void bulletList()
    {
        BulletList empty({}, Roles::Color::green);
        FIND_NAMED(TextLabel, dash, &empty, "bullets.empty");
        QCOMPARE(dash->text(), "—");
        QCOMPARE(dash->role(), std::optional(Roles::Color::secondary));
        BulletList two({ "first <b>not bold</b>", "second" }, Roles::Color::green);
        QVERIFY(!two.findChild<QLabel *>("bullets.empty"));
        const auto items = two.findChildren<QLabel *>("bullets.item");
        QCOMPARE(items.size(), 2);
        // Plain text keeps tags in an entry as literal characters; with automatic detection the
        // first item would turn bold.
        QCOMPARE(items.at(0)->textFormat(), Qt::PlainText);
    }

    void comparisonBox()
    {
        ProgressComparison cmp;
        cmp.trend_summary = "Steadier than last time.";
        cmp.improved = { "timing" };
        cmp.persistent_issues = { "evidence" };
        ComparisonBox box(cmp);
        QCOMPARE(box.title(), "Progress since your previous session");
        QCOMPARE(textOf(&box, "comparison.trend"), cmp.trend_summary);
        // regressed was left empty, yet its list is there and shows the dash. An empty focus list
        // is treated differently: its part is left out altogether, as checked below.
        FIND_NAMED(BulletList, regressed, &box, "comparison.regressed");
        QVERIFY(regressed->items().isEmpty());
        QVERIFY(regressed->findChild<QLabel *>("bullets.empty"));
        QCOMPARE(
            box.findChild<BulletList *>("comparison.persistent")->dotColor(), Roles::Color::orange);
        QVERIFY(!box.findChild<BulletList *>("comparison.focus"));
        // The first box is already built, so a second one is made to see the changed data.
        cmp.focus_next_session = { "numbers" };
        ComparisonBox focused(cmp);
        QCOMPARE(
            focused.findChild<BulletList *>("comparison.focus")->dotColor(), Roles::Color::blue);
    }

    void deliveryRows()
    {
        // Only four fields differ from delivery(), so the pause and screen rows read the same in
        // both columns.
        DeliveryStats previous = delivery();
        // 690.4 s reads 11:30, as 11 * 60 + 30 = 690. Below, 151.99 reads 151 and 60.9 reads 60:
        // fractions are cut off, not rounded.
        previous.presentationSeconds = 690.4;
        previous.wordsPerMinute = 151.99;
        previous.fillerCount = 12;
        previous.avgAnswerWords = 60.9;
        const QList<DeliveryBox::Row> expected {
            { "Presentation length", "12:41 (target 15:00)", "11:30" },
            { "Speaking pace", "137 words/min", "151" },
            // Highest count first; equal counts stay in the breakdown's order.
            { "Filler words", "9  (um ×5, like ×2, so ×2)", "12" },
            { "Long pauses (> 4 s)", "3", "3" },
            { "Screens shown", "12", "12" },
            { "Average answer", "84 words · 41 s", "60 words" },
        };
        QCOMPARE(DeliveryBox::rows(delivery(), previous), expected);

        DeliveryBox box(delivery(), previous);
        QCOMPARE(box.title(), "Delivery measurements");
        // The number in the object name is the row's index from 0, so 2 is the filler words row
        // and 0 the presentation length.
        QCOMPARE(textOf(&box, "delivery.value:2"), "9  (um ×5, like ×2, so ×2)");
        QCOMPARE(textOf(&box, "delivery.previous:0"), "previous: 11:30");
        QCOMPARE(textOf(&box, "delivery.footnote"),
            "Speech recognition usually drops \"um\"/\"uh\", so filler counts are a lower bound. "
            "130–160 wpm is a comfortable viva pace.");
    }

    // Without an earlier session the cells of the previous column still exist, one for each of the
    // six rows, but hold no text. Index 6 must not exist, which pins the number of rows.
    void deliveryWithoutPrevious()
    {
        DeliveryStats d = delivery();
        // With no breakdown the text is the bare count, without brackets.
        d.fillerBreakdown.clear();
        QCOMPARE(DeliveryBox::fillerText(d), "9");
        DeliveryBox box(d, std::nullopt);
        for (int i = 0; i < 6; ++i) {
            const QString name = "delivery.previous:" + QString::number(i);
            auto *cell = box.findChild<QLabel *>(name);
            QVERIFY2(cell, qPrintable(name));
            QVERIFY(cell->text().isEmpty());
        }
        QVERIFY(!box.findChild<QLabel *>("delivery.previous:6"));
    }

    // A dash stands for values with no 64-bit integer form. 1e19 is above the largest qint64,
    // about 9.22e18, and converting it, NaN or infinity to an integer is undefined in C++, so they
    // must be caught before the conversion.
    void wholeNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("truncates") << 137.99 << "137";
        QTest::newRow("toward zero") << -2.7 << "-2";
        QTest::newRow("NaN") << std::nan("") << "—";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "—";
        QTest::newRow("beyond 64 bits") << 1e19 << "—";
    }
    void wholeNumbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(DeliveryBox::whole(value), text);
    }

    // Puts the cards together on one page to be looked at. The only check is that the picture was
    // written; the contents are checked by the tests above.
    void screenshot()
    {
        QWidget w;
        w.resize(820, 900);
        auto *column = new QVBoxLayout(&w);
        auto *rows = new Section2("Rubric (Module) — weighted mark 64.0");
        // All three lists are filled here, so the opened row shows each of its parts.
        CriterionScore s = score(64);
        s.evidence = { "said \"we chose MVC\"" };
        s.gaps = { "no alternatives weighed" };
        s.improve = { "compare two designs" };
        auto *open = new CriterionRow(criterion(0.29), s, score(58));
        open->setOpen(true);
        rows->addContent(open);
        rows->addContent(new CriterionRow(criterion(0.125), score(41, "Pass"), score(47)));
        rows->addContent(new LensRow({ "depth", 4, "Stayed at the surface." }, LensScore {}));
        column->addWidget(rows);
        ProgressComparison cmp;
        cmp.trend_summary = "Steadier than last time.";
        cmp.improved = { "timing", "slides" };
        cmp.persistent_issues = { "evidence" };
        cmp.focus_next_session = { "numbers" };
        column->addWidget(new ComparisonBox(cmp));
        column->addWidget(new DeliveryBox(delivery(), delivery()));
        // The stretch takes up spare height, so the cards are not spread out to fill the window.
        column->addStretch();
        w.show();
        QVERIFY(Screens::save(&w, "cards"));
    }
};

// Leaves the choice of platform to the environment, unlike KESTOVA_OFFSCREEN_TEST_MAIN. The moc
// file has to be included after the class because a Q_OBJECT class defined in a .cpp file has no
// header for moc to work from.
QTEST_MAIN(TestResultCards)
#include "tst_resultcards.moc"
