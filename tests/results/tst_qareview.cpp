// The questions-and-answers and notes tabs: each turn's card (chips, timing, the first matching
// review, the quality colour) and the notes as stored, with screenshots of both tabs.

#include "notesview.h"
#include "qareview.h"
#include "resultsessions.h"
#include "rubriclibrary.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "tempdataroot.h"
#include "textlabel.h"

#include <QtTest>

namespace {

// Turns count from 0, but what the user sees counts from 1: turn 0 asks "question 1" and is looked
// up as the card "qa.card:1".
QATurn turn(qint64 index, const QString &kind, const QString &criterion,
    std::optional<double> seconds, const QString &answer = QStringLiteral("An answer."))
{
    QATurn t;
    t.index = index;
    // Turn 0 is asked at 60 * 12 + 4.6 = 724.6 s and each later turn a minute after it. None of
    // the checks below compare this time.
    t.askedAt = 60.0 * (index + 12) + 4.6;
    t.kind = kind;
    t.criterion = criterion;
    t.question = QStringLiteral("What did question %1 ask?").arg(index + 1);
    t.answer = answer;
    t.answerSeconds = seconds;
    return t;
}

// Unlike the index of a turn, questionIndex counts from 1: review(1, ...) belongs to turn 0.
// Mixing up the two bases would put each review on the neighbouring card.
QuestionReview review(qint64 questionIndex, qint64 quality, const QString &verdict)
{
    QuestionReview r;
    r.question_index = questionIndex;
    r.answer_quality = quality;
    r.verdict = verdict;
    r.stronger_answer_would_include = QStringLiteral("Numbers from the user study.");
    return r;
}

// Four questions; marked with reviews for 1, 2 (twice) and 4, none for 3.
VivaSession questioned(bool marked)
{
    // The starting session has to come with a scorecard, since the reviews are written through it
    // further down without a check.
    VivaSession s = ResultSessions::marked(66, ResultSessions::day(4));
    // Each turn carries its own edge case: fractions of a second that must be cut rather than
    // rounded, a criterion no rubric knows, a null answer with no duration, and an answer made of
    // spaces.
    s.turns
        = { turn(0, "follow_up", "evaluation", 45.7), turn(1, "evidence_request", "depth", 12.9),
              turn(2, "probe", "no_such_id", std::nullopt, QString()),
              turn(3, "closing", "design", 3.0, QStringLiteral("   ")) };
    // The first turn alone gets a reaction, which is what lets cards() expect a reaction label on
    // question 1 and on no other card.
    s.turns[0].reaction = QStringLiteral("Thanks, that helps.");
    // The order is deliberate. The reviews are not sorted by question, the two for question 2
    // differ in both score and verdict so that the card shows which one was taken, and the one for
    // question 9 has no turn to attach to.
    s.scorecard->question_review = { review(2, 6, "first for Q2"), review(1, 7, "good"),
        review(2, 3, "second for Q2"), review(4, 4, "thin"), review(9, 10, "no such turn") };
    // The reset has to follow the filling above, which needs the scorecard to exist. An unmarked
    // session loses its reviews along with the scorecard.
    if (!marked)
        s.scorecard.reset();
    return s;
}

// Gives a marker text instead of failing on a null pointer, so a data row can state that a label
// must be absent. The search covers all descendants of the parent, so passing a card keeps it from
// finding the same label name on another card.
QString text(QWidget *parent, const QString &name)
{
    auto *label = parent->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class TestQAReview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cards_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("time");
        // Also decides whether the lightbulb is expected, as cards() ties the two together.
        QTest::addColumn<QString>("quality"); // "<none>" when there is no review
        QTest::addColumn<QString>("verdict");
        // Rows without a review use -1, which makes cards() skip the colour check.
        QTest::addColumn<int>("colour"); // Roles::Color of the quality label
        using C = Roles::Color;
        // 45.7 s must show as 45, not 46. The criterion appears in title case here, while
        // criterionText() gives the same name as "Testing, evaluation and results".
        QTest::newRow("Q1 marked") << true << 1 << "Follow Up"
                                   << "Testing, Evaluation And Results"
                                   << "An answer."
                                   << "Answered in 45 s"
                                   << "7/10"
                                   << "good" << int(C::green);
        // The review scored 6 stands before the one scored 3 in the stored list, so 6/10 and teal
        // prove that the first match wins, not the last or the lowest.
        QTest::newRow("Q2 first of two reviews, lens title") << true << 2 << "Evidence Request"
                                                             << "Depth Of Explanation"
                                                             << "An answer."
                                                             << "Answered in 12 s"
                                                             << "6/10"
                                                             << "first for Q2" << int(C::teal);
        // An absent duration reads as 0 s. The unknown id gets a capital but keeps its
        // underscores, whereas a kind such as "follow_up" has them turned into spaces.
        QTest::newRow("Q3 no review, unknown id, no answer, never finished")
            << true << 3 << "Probe"
            << "No_such_id"
            << "(no answer recorded)"
            << "Answered in 0 s"
            << "<none>"
            << "<none>" << -1;
        // The placeholder is for an empty answer; three spaces are not empty, so they are shown
        // unchanged and not trimmed.
        QTest::newRow("Q4 blanks count as an answer") << true << 4 << "Closing"
                                                      << "Design And Methodology"
                                                      << "   "
                                                      << "Answered in 3 s"
                                                      << "4/10"
                                                      << "thin" << int(C::orange);
        QTest::newRow("Q1 unmarked") << false << 1 << "Follow Up"
                                     << "Testing, Evaluation And Results"
                                     << "An answer."
                                     << "Answered in 45 s"
                                     << "<none>"
                                     << "<none>" << -1;
    }
    void cards()
    {
        QFETCH(bool, marked);
        QFETCH(int, question);
        QFETCH(QString, kind);
        QFETCH(QString, criterion);
        QFETCH(QString, answer);
        QFETCH(QString, time);
        QFETCH(QString, quality);
        QFETCH(QString, verdict);
        QFETCH(int, colour);
        // The view is never shown: its cards must already exist when the constructor returns.
        QAReview view(questioned(marked));
        auto *card = view.findChild<QWidget *>("qa.card:" + QString::number(question));
        QVERIFY(card);
        QCOMPARE(text(card, "qa.number"), "Q" + QString::number(question));
        QCOMPARE(text(card, "qa.kind"), kind);
        QCOMPARE(text(card, "qa.criterion"), criterion);
        QCOMPARE(text(card, "qa.answer"), answer);
        QCOMPARE(text(card, "qa.answerTime"), time);
        QCOMPARE(text(card, "qa.quality"), quality);
        QCOMPARE(text(card, "qa.verdict"), verdict);
        QCOMPARE(card->findChild<QWidget *>("qa.lightbulb") != nullptr, quality != "<none>");
        // The role can be read without a null check because the quality text was compared first:
        // had the label been absent, that comparison would have ended the test.
        if (colour >= 0) {
            auto *label = card->findChild<TextLabel *>("qa.quality");
            QCOMPARE(int(*label->role()), colour);
        }
        QCOMPARE(card->findChild<QLabel *>("qa.reaction") != nullptr, question == 1);
    }

    void qualityColours_data()
    {
        QTest::addColumn<qint64>("quality");
        QTest::addColumn<int>("colour");
        using C = Roles::Color;
        // The values sit on the edges of the bands: 7 is the lowest green, 4 the lowest orange,
        // and 3 already red. Moving a threshold by one changes the result of at least one row.
        for (auto [q, c] : { std::pair { 10, C::green }, { 7, C::green }, { 6, C::teal },
                 { 5, C::blue }, { 4, C::orange }, { 3, C::red }, { 0, C::red } })
            QTest::newRow(qPrintable(QString::number(q))) << qint64(q) << int(c);
    }
    void qualityColours()
    {
        QFETCH(qint64, quality);
        QFETCH(int, colour);
        VivaSession s = questioned(true);
        // Replaces all the reviews, leaving a single quality label, so the search over the whole
        // view below cannot pick up another card's.
        s.scorecard->question_review = { review(1, quality, "v") };
        QAReview view(s);
        auto *label = view.findChild<TextLabel *>("qa.quality");
        QVERIFY(label);
        QCOMPARE(label->text(), QString::number(quality) + "/10");
        QCOMPARE(int(*label->role()), colour);
    }

    // The session's own rubric names the criteria; without one the built-in one does, whatever
    // the library has active.
    void criterionNamesFromTheSessionsRubric()
    {
        // Set up before the shared rubric library is used, because this test saves a rubric and
        // changes which one is active.
        TempDataRoot root;
        VivaSession s = questioned(false);
        Rubric own = Rubric::builtin();
        // Index 4 has to be the criterion with the id "evaluation"; if the built-in order changes,
        // the first comparison fails.
        own.criteria[4].name = QStringLiteral("Our own evaluation");
        s.rubric = own;
        QCOMPARE(QAReview::criterionText(s, "evaluation"), QString("Our own evaluation"));
        s.rubric.reset();
        // The active rubric keeps the altered name, so a lookup that wrongly asked the library
        // would return "Our own evaluation" and be caught.
        Rubric active = own;
        active.module = QStringLiteral("Active one");
        RubricLibrary::shared().save(active, "active");
        RubricLibrary::shared().setActiveID("active");
        QCOMPARE(
            QAReview::criterionText(s, "evaluation"), QString("Testing, evaluation and results"));
        QCOMPARE(QAReview::criterionText(s, "contribution"),
            QString("Contribution to knowledge & technology"));
        // An id that no criterion has comes back unchanged. The capital seen on the cards is added
        // outside this function.
        QCOMPARE(QAReview::criterionText(s, "x"), QString("x"));
    }

    void noQuestions()
    {
        VivaSession s = questioned(true);
        // The reviews stay in the scorecard, which shows that cards come from the turns and not
        // from the reviews.
        s.turns.clear();
        QAReview view(s);
        QCOMPARE(text(&view, "qa.empty"), QString("No questions were asked in this session."));
        QVERIFY(!view.findChild<QWidget *>("qa.card:1"));
    }

    void notes()
    {
        VivaSession s = questioned(true);
        const QStringList stored = { "Claims a 40% speed-up; check the figures.",
            "INTERJECTION: Which baseline is that against?",
            "PRIVATE: Solid on method, vague on limits." };
        double time = 300;
        for (const QString &t : stored) {
            ExaminerNote n;
            n.time = time;
            n.text = t;
            s.notes.append(n);
            time -= 100; // stored order, not time order
        }
        NotesView view(s);
        QCOMPARE(text(&view, "notes.caption"),
            QString("The examiner's working notes: live notes taken during your presentation, "
                    "interruptions, and private assessments of each answer."));
        const QStringList times = { "05:00", "03:20", "01:40" };
        for (int i = 0; i < stored.size(); ++i) {
            auto *row = view.findChild<QWidget *>("notes.row:" + QString::number(i + 1));
            QVERIFY(row);
            QCOMPARE(text(row, "notes.time"), times[i]);
            QCOMPARE(text(row, "notes.text"), stored[i]);
            QCOMPARE(row->findChild<QLabel *>("notes.text")->textFormat(), Qt::PlainText);
        }
        s.notes.clear();
        NotesView empty(s);
        QVERIFY(!empty.findChild<QWidget *>("notes.row:1"));
        QVERIFY(empty.findChild<QLabel *>("notes.caption"));
        // An empty list says so.
        QCOMPARE(
            text(&empty, "notes.none"), QString("The examiner took no notes in this session."));
        QVERIFY(!view.findChild<QLabel *>("notes.none"));
    }

    void screenshots()
    {
        TempDataRoot root;
        VivaSession s = questioned(true);
        ExaminerNote n;
        n.time = 421;
        n.text = QStringLiteral("INTERJECTION: Which baseline is that against?");
        // The list takes a copy of n, so the same variable can be refilled for the second note.
        s.notes = { n };
        n.time = 913;
        n.text = QStringLiteral("PRIVATE: Clear method, but the limits of the study went unsaid.");
        s.notes.append(n);
        for (const char *tab : { "qa", "notes" }) {
            // A new detail screen is built for each tab, so neither picture depends on switching
            // tabs.
            SessionDetailView detail(s, nullptr, nullptr, tab);
            detail.resize(1100, 720);
            Screens::settle(&detail);
            QVERIFY(Screens::save(&detail, QStringLiteral("detail-%1-tab").arg(tab)));
        }
    }
};

// The test class is defined in this source file, so its moc output has to be included after it for
// the slots to be found.
QTEST_MAIN(TestQAReview)
#include "tst_qareview.moc"
