#pragma once

#include "palette.h"
#include "rubric.h"
#include "vivasession.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

// What the progress dashboard shows, computed from the stored sessions each time it is built:
// pure functions, so the screen only lays out their results.
namespace Progress {

// The marked sessions, oldest first; equal creation times keep the store's order.
QList<VivaSession> graded(const QList<VivaSession> &sessions);

struct StatTile
{
    QString title;
    QString value;
    QString sub;
    Roles::Color color = Roles::Color::primary;
    bool operator==(const StatTile &) const = default;
};

// "Latest", "Change", "Best" and "Average" over the weighted marks, oldest first (not empty).
QList<StatTile> tiles(const QList<double> &marks);
QList<double> marks(const QList<VivaSession> &graded);

// How many of the latest sessions the weakest areas average over.
qint64 weakWindow(const QList<VivaSession> &graded);

struct WeakArea
{
    QString name;
    double average = 0;
    bool operator==(const WeakArea &) const = default;
};

// The (at most three) rubric criteria with the lowest average mark over the window.
QList<WeakArea> weakestAreas(const QList<VivaSession> &graded, const Rubric &rubric);
// The two lowest lenses of one scorecard; equal scores keep its order.
QList<LensScore> weakestLenses(const Scorecard &latest);

// The mark of the first score with this criterion id.
std::optional<double> criterionMark(const Scorecard &scorecard, const QString &criterionId);
// (session number, weighted mark) for every marked session.
QList<QPointF> overallSeries(const QList<VivaSession> &graded);
// The criterion's marks in session order; sessions that did not score it are skipped.
QList<double> criterionSeries(const QList<VivaSession> &graded, const QString &criterionId);

// Lens titles, one per row of the lens chart: the latest scorecard's lenses, then those only
// the previous one scored; with the score of each list for every row (absent when not scored).
struct LensRows
{
    QStringList titles;
    QList<std::optional<qint64>> latest;
    QList<std::optional<qint64>> previous;
    bool hasPrevious = false;
};
LensRows lensRows(const QList<VivaSession> &graded);

struct MiniChart
{
    QString title;
    QList<QPointF> points; // (session number, value)
    std::optional<double> rule;
    bool operator==(const MiniChart &) const = default;
};
// The four delivery trends; sessions without delivery measurements leave a gap in the numbers.
QList<MiniChart> deliveryCharts(const QList<VivaSession> &graded);

} // namespace Progress
