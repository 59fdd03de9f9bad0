/*
 * Turns stored sessions into the values and labels that the progress screen shows. graded() has to
 * run first: marks(), weakestAreas(), lensRows() and the mark series dereference scorecards
 * without a check, and the last element is taken as the latest session. A score that is absent is
 * skipped or returned as an empty optional, so it does not count as zero. The sorts are stable, so
 * ties keep the order of their input.
 */
#include "progressdata.h"

#include "bandcolor.h"
#include "lenses.h"
#include "textformat.h"

#include <QObject>

#include <algorithm>

namespace Progress {

namespace {

// Free functions have no class to translate for, so these texts are looked up in the QObject
// context.
QString tr(const char *text)
{
    return QObject::tr(text);
}

// Returns the first match. An empty result keeps "not scored" apart from a score of 0.
template <typename T> std::optional<qint64> firstScore(const QList<T> &list, const QString &id)
{
    for (const T &item : list) {
        if (item.id == id)
            return item.score;
    }
    return std::nullopt;
}

} // namespace

QList<VivaSession> graded(const QList<VivaSession> &sessions)
{
    QList<VivaSession> marked;
    for (const VivaSession &s : sessions) {
        if (s.scorecard)
            marked.append(s);
    }
    std::stable_sort(marked.begin(), marked.end(),
        [](const VivaSession &a, const VivaSession &b) { return a.createdAt < b.createdAt; });
    return marked;
}

QList<double> marks(const QList<VivaSession> &graded)
{
    QList<double> result;
    result.reserve(graded.size());
    for (const VivaSession &s : graded)
        result.append(s.scorecard->weightedMark);
    return result;
}

// Marks of 62, 58 and 65.5 give latest 65.5, change +7.5, best 65.5 and average 185.5 / 3 = 61.8.
// The dashboard names the tiles by position, so their order matters.
QList<StatTile> tiles(const QList<double> &marks)
{
    if (marks.isEmpty())
        return {};
    const double latest = marks.last();
    // The dash and muted colour stay when there is a single mark and so nothing to compare with.
    StatTile change { tr("Change"), QStringLiteral("—"), tr("vs previous session"),
        Roles::Color::secondary };
    if (marks.size() > 1) {
        const double delta = latest - marks.at(marks.size() - 2);
        // The plus in the format prints the sign of a rise too. No change reads "+0.0" and counts
        // as green.
        change.value = cformat("%+.1f", delta);
        change.color = delta >= 0 ? Roles::Color::green : Roles::Color::red;
    }
    double sum = 0;
    for (double m : marks)
        sum += m;
    const double best = *std::max_element(marks.cbegin(), marks.cend());
    return {
        { tr("Latest"), cformat("%.1f", latest), bandFor(latest), bandRole(latest) },
        change,
        { tr("Best"), cformat("%.1f", best),
            tr("of ") + counted(qint64(marks.size()), tr("session"), tr("sessions")),
            Roles::Color::primary },
        { tr("Average"), cformat("%.1f", sum / double(marks.size())), tr("all sessions"),
            Roles::Color::primary },
    };
}

qint64 weakWindow(const QList<VivaSession> &graded)
{
    return std::min<qint64>(graded.size(), 3);
}

std::optional<double> criterionMark(const Scorecard &scorecard, const QString &criterionId)
{
    for (const CriterionScore &score : scorecard.criteria) {
        if (score.id == criterionId)
            return double(score.mark);
    }
    return std::nullopt;
}

QList<WeakArea> weakestAreas(const QList<VivaSession> &graded, const Rubric &rubric)
{
    // Index where the window starts: 5 sessions give 5 - 3 = 2, so indexes 2, 3 and 4 are
    // averaged. With 2 sessions the window shrinks to 2 and the start is 0, not negative.
    const qsizetype first = graded.size() - weakWindow(graded);
    QList<WeakArea> areas;
    for (const RubricCriterion &criterion : rubric.graded()) {
        qint64 sum = 0;
        // Counts the sessions that scored this criterion, not the window's length: marks of 6 and
        // 8 with a third session lacking it average 7.
        qint64 count = 0;
        for (qsizetype i = first; i < graded.size(); ++i) {
            for (const CriterionScore &score : graded.at(i).scorecard->criteria) {
                if (score.id == criterion.id) {
                    sum += score.mark;
                    ++count;
                    // One score per session: the first with this id, as in criterionMark().
                    break;
                }
            }
        }
        // A criterion not scored anywhere in the window is left out, which also avoids dividing by
        // zero.
        if (count > 0)
            areas.append({ criterion.name, double(sum) / double(count) });
    }
    std::stable_sort(areas.begin(), areas.end(),
        [](const WeakArea &a, const WeakArea &b) { return a.average < b.average; });
    // mid() copes with fewer than three entries and returns what there is.
    return areas.mid(0, 3);
}

QList<LensScore> weakestLenses(const Scorecard &latest)
{
    QList<LensScore> lenses = latest.lenses;
    std::stable_sort(lenses.begin(), lenses.end(),
        [](const LensScore &a, const LensScore &b) { return a.score < b.score; });
    return lenses.mid(0, 2);
}

// The x value is the 1-based position in the marked list, the same numbering as in
// deliveryCharts().
QList<QPointF> overallSeries(const QList<VivaSession> &graded)
{
    QList<QPointF> points;
    for (qsizetype i = 0; i < graded.size(); ++i)
        points.append({ double(i + 1), graded.at(i).scorecard->weightedMark });
    return points;
}

// The values carry no session number, so skipped sessions close up: marks from sessions 1 and 3
// end up next to each other.
QList<double> criterionSeries(const QList<VivaSession> &graded, const QString &criterionId)
{
    QList<double> values;
    for (const VivaSession &s : graded) {
        if (const auto mark = criterionMark(*s.scorecard, criterionId))
            values.append(*mark);
    }
    return values;
}

LensRows lensRows(const QList<VivaSession> &graded)
{
    LensRows rows;
    if (graded.isEmpty())
        return rows;
    const QList<LensScore> latest = graded.last().scorecard->lenses;
    rows.hasPrevious = graded.size() > 1;
    const QList<LensScore> previous
        = rows.hasPrevious ? graded.at(graded.size() - 2).scorecard->lenses : QList<LensScore>();
    QStringList ids;
    // The latest list goes first, so its order leads. If the latest scored depth and defence and
    // the previous one defence and proof, the rows are depth, defence, proof.
    for (const QList<LensScore> *list : { &latest, &previous }) {
        for (const LensScore &lens : *list) {
            // Rows are keyed by the title shown, so two ids with one title share a row.
            const QString title = Lenses::title(lens.id);
            if (!rows.titles.contains(title)) {
                rows.titles.append(title);
                ids.append(lens.id);
            }
        }
    }
    // Each id adds one entry to both score lists, so an index means the same row in titles, latest
    // and previous.
    for (const QString &id : ids) {
        rows.latest.append(firstScore(latest, id));
        rows.previous.append(firstScore(previous, id));
    }
    return rows;
}

QList<MiniChart> deliveryCharts(const QList<VivaSession> &graded)
{
    // The loop below fills these by index, so their order here is tied to the appends there.
    QList<MiniChart> charts { { tr("Presentation minutes"), {}, std::nullopt },
        { tr("Words per minute"), {}, std::nullopt }, { tr("Filler words"), {}, std::nullopt },
        { tr("Avg answer (words)"), {}, std::nullopt } };
    for (qsizetype i = 0; i < graded.size(); ++i) {
        if (!graded.at(i).delivery)
            continue;
        const DeliveryStats &d = *graded.at(i).delivery;
        // Taken from the position among all marked sessions, so if the second has no measurements
        // the points sit at 1 and 3.
        const double number = double(i + 1);
        // Seconds to minutes: 450 becomes 7.5, the unit of the target rule.
        charts[0].points.append({ number, d.presentationSeconds / 60.0 });
        charts[1].points.append({ number, d.wordsPerMinute });
        charts[2].points.append({ number, double(d.fillerCount) });
        charts[3].points.append({ number, d.avgAnswerWords });
        // Overwritten on each pass, so the rule ends up as the target of the newest session with
        // measurements.
        charts[0].rule = d.targetPresentationMinutes;
    }
    return charts;
}

} // namespace Progress
