/*
 * Turns the graded sessions into the dashboard's charts. The Progress functions supply the
 * numbers, ProgressChart supplies axes, lines, rules and labels, and the functions here choose
 * scales, colours and object names. Each builder sets up its axes with their ranges before adding
 * rules or lines that depend on them. The widgets are returned without a parent, so the caller has
 * to place them in a layout or otherwise own them.
 */
#include "progresscharts.h"

#include "criteriagrid.h"
#include "fonts.h"
#include "progresschart.h"
#include "textlabel.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ProgressCharts {

namespace {

QColor role(Roles::Color r, const QWidget *widget, qreal alpha = 1.0)
{
    return Roles::withAlpha(Roles::color(r, widget->palette()), alpha);
}

// Whole session numbers from the first to the last point (1..1 without points).
std::pair<int, int> sessionRange(const QList<QPointF> &points)
{
    // Only the two ends are read, so the points must be in session order. The fallback still gives
    // the axis room for one session.
    if (points.isEmpty())
        return { 1, 1 };
    return { int(points.first().x()), int(points.last().x()) };
}

// A scale from 0 over the top value in at most four round steps (1, 2, 2.5 or 5 times a power
// of ten): more labels than that crowd a 120-point chart, and Qt Charts then elides them all.
std::pair<double, int> niceScale(double top)
{
    // Written as a negation so that NaN is caught as well as zero and negative values. The result
    // is a scale from 0 to 1 with two labels.
    if (!(top > 0) || !std::isfinite(top))
        return { 1, 2 };
    // For a top of 130, a quarter is 32.5 and the magnitude 10. Steps of 10, 20 and 25 would need
    // more than four, 50 needs 2.6, so the scale gets three steps: 0, 50, 100, 150.
    const double magnitude = std::pow(10.0, std::floor(std::log10(top / 4)));
    // The largest candidate, kept in case rounding makes every comparison below fail.
    double step = magnitude * 10;
    for (double factor : { 1.0, 2.0, 2.5, 5.0, 10.0 }) {
        if (top / (factor * magnitude) <= 4) {
            step = factor * magnitude;
            break;
        }
    }
    // The small subtraction keeps rounding noise from adding an empty step when the top is an
    // exact multiple of the step.
    const int steps = std::max(1, int(std::ceil(top / step - 1e-9)));
    // The second value counts labels, one more than the steps because zero has one too.
    return { steps * step, steps + 1 };
}

} // namespace

ProgressChart *overallChart(const QList<VivaSession> &graded)
{
    auto *view = new ProgressChart;
    view->setObjectName(QStringLiteral("progress.overallChart"));
    view->setAccessibleName(QObject::tr("Overall weighted mark by session"));
    view->setFixedHeight(220);
    const QList<QPointF> points = Progress::overallSeries(graded);
    const auto [lo, hi] = sessionRange(points);
    QValueAxis *x = view->addSessionAxis(lo, hi, QObject::tr("Session"));
    x->setObjectName(QStringLiteral("overall.x"));
    QValueAxis *y = view->addValueAxis(Qt::AlignLeft);
    y->setObjectName(QStringLiteral("overall.y"));
    y->setRange(0, 100);
    // Six ticks over 0 to 100 put a label at every 20.
    y->setTickCount(6);

    const QPen rulePen = ProgressChart::dashedPen(role(Roles::Color::secondary, view, 0.4), 4);
    for (double mark : ruleMarks) {
        // The x axis already has its range, which the rule copies for its two ends. The band's
        // label makes the chart's right margin grow.
        QLineSeries *rule = view->addRule(mark, rulePen, x, y, bandFor(mark));
        rule->setObjectName(QStringLiteral("overall.rule"));
    }
    view->labelPoints(view->addLineWithPoints(
        points, role(Roles::Color::accent, view), x, y, QStringLiteral("overall")));
    return view;
}

QWidget *criteriaGrid(const QList<VivaSession> &graded, const Rubric &rubric)
{
    auto *grid = new CriteriaGrid;
    // One card for each graded criterion, in the rubric's order; the id picks that criterion's
    // marks out of the sessions.
    for (const RubricCriterion &criterion : rubric.graded())
        grid->addCard(
            new CriterionTrendCard(criterion, Progress::criterionSeries(graded, criterion.id)));
    return grid;
}

ProgressChart *lensChart(const QList<VivaSession> &graded)
{
    auto *view = new ProgressChart;
    view->setObjectName(QStringLiteral("progress.lensChart"));
    view->setAccessibleName(QObject::tr("Examiner lens scores by session"));
    view->setFixedHeight(260);
    const Progress::LensRows rows = Progress::lensRows(graded);

    // Horizontal bar charts count rows from the bottom: reversed, the first lens is on top.
    QStringList titles = rows.titles;
    std::reverse(titles.begin(), titles.end());
    // Takes the list by value, so reversing it leaves the rows as they were. It must be reversed
    // just like the titles, since bars and categories are matched by position alone. A lens
    // without a score keeps its place with a bar of length 0; dropping it would shift the others
    // onto the wrong titles.
    const auto values = [](QList<std::optional<qint64>> scores) {
        std::reverse(scores.begin(), scores.end());
        QList<qreal> result;
        for (const auto &score : scores)
            result.append(score ? qreal(*score) : 0.0);
        return result;
    };

    auto *series = new QHorizontalBarSeries;
    series->setObjectName(QStringLiteral("lens.bars"));
    series->setBarWidth(0.8);
    // Within a row the later set is drawn higher; "Previous" goes first so "Latest" sits on
    // top, and the legend is put back in reading order below.
    QBarSet *previous = nullptr;
    if (rows.hasPrevious) {
        previous = new QBarSet(QObject::tr("Previous"));
        previous->setObjectName(QStringLiteral("lens.previous"));
        previous->append(values(rows.previous));
        previous->setColor(role(Roles::Color::secondary, view, 0.45));
        previous->setBorderColor(Qt::transparent);
        series->append(previous);
    }
    auto *latest = new QBarSet(QObject::tr("Latest"));
    latest->setObjectName(QStringLiteral("lens.latest"));
    latest->append(values(rows.latest));
    latest->setColor(role(Roles::Color::accent, view));
    latest->setBorderColor(Qt::transparent);
    series->append(latest);
    // Added directly, because ProgressChart::attach() takes two value axes and the lens names need
    // a category axis.
    view->chart()->addSeries(series);

    auto *lenses = new QBarCategoryAxis;
    lenses->setObjectName(QStringLiteral("lens.rows"));
    lenses->append(titles);
    lenses->setLabelsFont(Fonts::caption());
    lenses->setLabelsBrush(role(Roles::Color::primary, view));
    lenses->setGridLineVisible(false);
    lenses->setLineVisible(false);
    view->chart()->addAxis(lenses, Qt::AlignLeft);
    series->attachAxis(lenses);
    QValueAxis *score = view->addValueAxis(Qt::AlignBottom);
    score->setObjectName(QStringLiteral("lens.score"));
    score->setRange(0, 10);
    score->setTickCount(6);
    series->attachAxis(score);

    QLegend *legend = view->chart()->legend();
    legend->setAlignment(Qt::AlignBottom);
    legend->show();
    // Needed only with two sets: they were appended as "Previous", "Latest", and reversing the
    // markers lists "Latest" first.
    if (previous)
        legend->setReverseMarkers(true);
    return view;
}

QWidget *miniChart(const Progress::MiniChart &input)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("progress.mini"));
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QFont titleFont = Fonts::caption();
    titleFont.setWeight(QFont::DemiBold);
    auto *title = new TextLabel(input.title, titleFont);
    title->setObjectName(QStringLiteral("mini.title"));
    stack->addWidget(title);

    auto *view = new ProgressChart;
    view->setObjectName(QStringLiteral("mini.chart"));
    view->setAccessibleName(input.title + QObject::tr(" by session"));
    view->setFixedHeight(120);
    view->setMinimumWidth(60);
    // No title is passed for the session axis, which leaves more of the small height to the plot.
    const auto [lo, hi] = sessionRange(input.points);
    QValueAxis *x = view->addSessionAxis(lo, hi);
    x->setObjectName(QStringLiteral("mini.x"));
    QValueAxis *y = view->addValueAxis(Qt::AlignLeft);
    y->setObjectName(QStringLiteral("mini.y"));

    // The vertical scale fits the data (and the target), from zero, on round numbers.
    double top = 0;
    // Starting from zero, a chart without points or with only zeros keeps a top of 0, and
    // niceScale() then answers with 0 to 1.
    for (const QPointF &p : input.points)
        top = std::max(top, p.y());
    if (input.rule)
        top = std::max(top, *input.rule);
    const auto [max, ticks] = niceScale(top);
    // A little room past both ends, or the plot would cut the points at zero and at the top in
    // half; the labels stay on the round numbers from zero.
    const double pad = max * 0.06;
    // With a maximum of 150 the axis runs from -9 to 159. Ticks spread evenly over that would
    // start at -9, so they are anchored at 0 and spaced by the step instead.
    y->setRange(-pad, max + pad);
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    // niceScale() returns at least two labels, so this never divides by zero; 150 with four labels
    // gives back the step of 50.
    y->setTickInterval(max / (ticks - 1));
    y->setLabelFormat(QStringLiteral("%g"));

    // No label is passed, so the target is drawn as a bare dashed line and the right margin stays
    // as it is.
    if (input.rule) {
        QLineSeries *rule = view->addRule(
            *input.rule, ProgressChart::dashedPen(role(Roles::Color::orange, view, 0.6), 3), x, y);
        rule->setObjectName(QStringLiteral("mini.target"));
    }
    view->addLineWithPoints(
        input.points, role(Roles::Color::accent, view), x, y, QStringLiteral("mini"));
    stack->addWidget(view);
    return block;
}

QWidget *deliveryCharts(const QList<VivaSession> &graded)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("progress.deliveryCharts"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The equal stretch factors share the row's width evenly, however many charts there are;
    // without any, the row is empty.
    for (const Progress::MiniChart &chart : Progress::deliveryCharts(graded))
        layout->addWidget(miniChart(chart), 1, Qt::AlignVCenter);
    return row;
}

} // namespace ProgressCharts
