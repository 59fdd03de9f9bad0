/*
 * Builds viva sessions in memory with fixed texts and numbers; nothing here reads the clock or
 * draws random values, so equal arguments give the same marks and times. Small helpers fill single
 * segments, turns and criterion scores, from which marked() and unmarked() assemble whole
 * sessions. markedSeries() starts each session from marked() and then overwrites marks, lens
 * scores and delivery with formulas on its index.
 */
#include "resultsessions.h"

#include <algorithm>

namespace ResultSessions {

namespace {

CriterionScore criterionScore(const QString &id, const QString &band, qint64 mark)
{
    CriterionScore s;
    s.id = id;
    s.band = band;
    s.mark = mark;
    return s;
}

// A segment lasts four seconds, so one starting at 800 ends at 804. The turn stays empty for
// presentation speech and holds the question's index for an answer.
TranscriptSegment segment(double start, const QString &text, const QString &phase,
    std::optional<qint64> turn = std::nullopt)
{
    TranscriptSegment s;
    s.start = start;
    s.end = start + 4;
    s.text = text;
    s.phase = phase;
    s.turn = turn;
    return s;
}

// An answered turn takes 40 seconds: asked at 770, it is answered at 810. An open one leaves the
// answer, its time and its length at their defaults.
QATurn turn(qint64 index, double askedAt, bool answered)
{
    QATurn t;
    t.index = index;
    t.askedAt = askedAt;
    t.reaction = QStringLiteral("Thank you.");
    t.question = QStringLiteral("How did you evaluate the prototype?");
    t.kind = QStringLiteral("probe");
    t.criterion = QStringLiteral("evaluation");
    if (answered) {
        t.answer = QStringLiteral("With five users and a think-aloud study.");
        t.answeredAt = askedAt + 40;
        t.answerSeconds = 40;
    }
    return t;
}

} // namespace

QDateTime day(int day)
{
    // Explicit UTC keeps the date and time the same whatever the time zone of the machine.
    return QDateTime(QDate(2026, 3, day), QTime(9, 0), Qt::UTC);
}

DeliveryStats delivery()
{
    // The figures depend on each other: 1750 words in 761.4 seconds are 137.9 words per minute,
    // and the fillers 2, 5 and 2 add up to 9. Change them together.
    DeliveryStats d;
    d.presentationSeconds = 761.4;
    d.presentationWords = 1750;
    d.wordsPerMinute = 137.9;
    d.fillerCount = 9;
    d.fillerBreakdown = { { "like", 2 }, { "um", 5 }, { "so", 2 } };
    d.longPauses = 3;
    d.slidesShown = 12;
    d.qaTurns = 2;
    d.avgAnswerWords = 84.7;
    d.avgAnswerSeconds = 41.2;
    d.targetPresentationMinutes = 15;
    return d;
}

VivaSession marked(double weightedMark, const QDateTime &createdAt, const QString &title)
{
    VivaSession s;
    s.title = title;
    s.createdAt = createdAt;
    s.phase = VivaPhase::finished;
    s.model = QStringLiteral("claude-sonnet-4-5");
    s.maxQuestions = 8;
    // Equals presentationSeconds in delivery(). The times below fit around it: the first segment
    // lies before 761.4, while the questions at 770 and 830 and the answer segment at 800 come
    // after.
    s.presentationEndedAt = 761.4;
    s.transcript = { segment(2, QStringLiteral("Today I present my project."), "presentation"),
        segment(800, QStringLiteral("With five users."), "qa", 0) };
    s.turns = { turn(0, 770, true), turn(1, 830, true) };

    Scorecard sc;
    sc.overall_comment = QStringLiteral(
        "A clear, well-paced presentation of a working system. The evaluation was thin: five "
        "users and no baseline, and the answers on it stayed general.");
    sc.confidence_note = QStringLiteral("Short Q&A: only two questions were answered.");
    // Stored in the examiner's order, not the rubric's.
    sc.criteria = { criterionScore("evaluation", "Satisfactory", 55),
        criterionScore("problem", "Very good", 72), criterionScore("design", "Good", 64),
        criterionScore("implementation", "Very good", 75), criterionScore("research", "Good", 61),
        criterionScore("reflection", "Pass", 48), criterionScore("delivery", "Good", 66) };
    // Index 0 is the evaluation criterion only because it is listed first above; reordering that
    // list would attach these remarks to another criterion.
    sc.criteria[0].evidence = { QStringLiteral("\"we asked five users to think aloud\"") };
    sc.criteria[0].gaps = { QStringLiteral("no baseline to compare against") };
    sc.criteria[0].improve = { QStringLiteral("report task times against the old tool") };
    sc.lenses = { { "contribution", 7, QStringLiteral("The new part was named clearly.") },
        { "evidence", 5, QStringLiteral("Demo shown, but no numbers.") },
        { "depth", 6, QStringLiteral("Explained the caching, not the trade-offs.") } };
    sc.learning_outcomes = { { "LO1", "Good", QStringLiteral("Aims stated and met.") },
        { "LO2", "Satisfactory", QStringLiteral("Methods described, not justified.") } };
    sc.ethics_gate
        = { QStringLiteral("not_mentioned"), QStringLiteral("Ethics approval was not mentioned.") };
    sc.strengths = { QStringLiteral("Working demo"), QStringLiteral("Confident delivery") };
    sc.weaknesses = { QStringLiteral("Thin evaluation") };
    sc.unsupported_claims = { QStringLiteral("\"It is twice as fast\"") };
    sc.contradictions = { { QStringLiteral("200 users took part"),
        QStringLiteral("The report says 20 participants.") } };
    sc.top_actions = { QStringLiteral("Add a baseline to the evaluation."),
        QStringLiteral("Name one limitation before you are asked."),
        QStringLiteral("Quote the participant numbers exactly.") };
    // Stored as passed in, not calculated from the criterion marks, so a test can choose it
    // freely.
    sc.weightedMark = weightedMark;
    s.scorecard = sc;

    s.delivery = delivery();
    return s;
}

VivaSession unmarked(
    VivaPhase phase, bool withTurns, bool withTranscript, const QDateTime &createdAt)
{
    VivaSession s;
    s.title = QStringLiteral("Interrupted viva");
    s.createdAt = createdAt;
    s.phase = phase;
    s.model = QStringLiteral("claude-sonnet-4-5");
    s.maxQuestions = 8;
    s.presentationEndedAt = 90;
    // Transcript and turns are switched independently. The answer segment refers to turn 0 even
    // when no turns were asked for.
    if (withTranscript) {
        s.transcript
            = { segment(1, QStringLiteral("My project is a booking tool."), "presentation"),
                  segment(101, QStringLiteral("With five users."), "qa", 0) };
    }
    if (withTurns)
        s.turns = { turn(0, 100, true), turn(1, 150, false) };
    if (phase == VivaPhase::failed)
        s.errorMessage = QStringLiteral("The examiner's reply was cut off. Try again.");
    return s;
}

QList<VivaSession> markedSeries(int count)
{
    QList<VivaSession> series;
    const QDateTime start = day(1);
    // The marks begin 43, 47.9, 52.8, 46.7: the 0.9 per session gives the rise and the remainder
    // of 11 the wobble. From i = 64 on, the clamp holds each mark at 100.
    for (int i = 0; i < count; ++i) {
        // A slow rise with a wobble, kept inside 0-100.
        const double mark = std::clamp(48.0 + i * 0.9 + ((i * 37) % 11) - 5.0, 0.0, 100.0);
        VivaSession s = marked(mark, start.addDays(i), QStringLiteral("Mock viva %1").arg(i + 1));
        for (qsizetype c = 0; c < s.scorecard->criteria.size(); ++c) {
            CriterionScore &score = s.scorecard->criteria[c];
            // Shifts the mark by -10 to +10. The factor c + 3 makes the criteria move differently:
            // for i = 5 the first one goes from 55 to 60, since 15 % 21 is 15.
            score.mark = std::clamp<qint64>(score.mark - 10 + (i * (c + 3)) % 21, 0, 100);
        }
        for (qsizetype l = 0; l < s.scorecard->lenses.size(); ++l) {
            LensScore &lens = s.scorecard->lenses[l];
            // Shifts the score by -2 to +2, so the first lens, 7 in marked(), runs through 5, 6,
            // 7, 8, 9 and starts again.
            lens.score = std::clamp<qint64>(lens.score - 2 + (i + l) % 5, 0, 10);
        }
        // True first for i = 6, the seventh session. The else branch relies on delivery being
        // present.
        if (i % 7 == 6) {
            s.delivery.reset();
        } else {
            // Gives 600 to 1019 seconds here, then 120 to 164 words per minute, 0 to 13 fillers
            // and 60 to 109 words per answer. Other fields keep their values from delivery().
            s.delivery->presentationSeconds = 600 + (i * 53) % 420;
            s.delivery->wordsPerMinute = 120 + (i * 17) % 45;
            s.delivery->fillerCount = (i * 5) % 14;
            s.delivery->avgAnswerWords = 60 + (i * 13) % 50;
        }
        // First true for i = 4, when the series already holds four sessions. As s is not yet
        // appended, last() is the session before it.
        if (i % 5 == 4) {
            s.comparison = ProgressComparison { QStringLiteral("Steadier than last time."),
                { QStringLiteral("Timing") }, {}, { QStringLiteral("Evaluation evidence") },
                { QStringLiteral("Bring baseline numbers") }, series.last().id };
        }
        series.append(s);
    }
    return series;
}

} // namespace ResultSessions
