/*
 * Extends a Qt Charts view with text labels that the chart does not place itself. Each label is a
 * child item of the chart, remembered with the series and point it belongs to, and placeLabels()
 * turns that point into a position again after labels are added, the view is resized or the plot
 * area changes. Axes come first: lines and rules attach to them, and a rule copies the x axis's
 * range. The session axis is also remembered, so that a resize can thin out its numbers before the
 * chart lays itself out.
 */
#include "progresschart.h"

#include "fonts.h"
#include "palette.h"
#include "textformat.h"

#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QResizeEvent>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The parent item owns the new item. The z value lifts it over siblings with a lower one, and its
// position stays at the origin until placeLabels() runs.
QGraphicsSimpleTextItem *textItem(
    const QString &text, QGraphicsItem *parent, Roles::Color role, const QPalette &palette)
{
    auto *item = new QGraphicsSimpleTextItem(text, parent);
    item->setFont(Fonts::caption2());
    item->setBrush(Roles::color(role, palette));
    item->setZValue(20);
    return item;
}

} // namespace

ProgressChart::ProgressChart(QWidget *parent)
    : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing to do with the keyboard in a chart: a screen reader reads its name and values.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Chart"));
    QChart *c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundVisible(false);
    c->setBackgroundRoundness(0);
    c->setMargins(QMargins(0, 0, 0, 0));
    c->layout()->setContentsMargins(0, 0, 0, 0);
    // Hidden but already styled, so a chart that wants a legend only has to show it.
    c->legend()->hide();
    c->legend()->setFont(Fonts::caption());
    c->legend()->setLabelColor(Roles::color(Roles::Color::primary, palette()));
    // The labels follow the plot when the chart lays itself out again.
    connect(c, &QChart::plotAreaChanged, this, &ProgressChart::placeLabels, Qt::QueuedConnection);
}

QValueAxis *ProgressChart::addValueAxis(Qt::Alignment alignment)
{
    auto *axis = new QValueAxis;
    axis->setLabelsFont(Fonts::caption2());
    axis->setLabelsBrush(Roles::color(Roles::Color::secondary, palette()));
    axis->setGridLinePen(QPen(Roles::color(Roles::Color::faintFill, palette()), 1));
    axis->setLinePen(QPen(Roles::color(Roles::Color::tertiary, palette()), 1));
    axis->setLabelFormat(QStringLiteral("%.0f"));
    chart()->addAxis(axis, alignment);
    return axis;
}

QValueAxis *ProgressChart::addSessionAxis(int lo, int hi, const QString &title)
{
    QValueAxis *axis = addValueAxis(Qt::AlignBottom);
    // Sessions 1 to 5 span 0.5 to 5.5. A hi below lo counts as lo, which leaves room for one
    // session.
    axis->setRange(lo - 0.5, std::max(lo, hi) + 0.5);
    // Dynamic ticks are counted from the anchor by the interval. Ticks dividing the range evenly
    // would start at the half step, at 0.5 instead of 1.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(lo);
    axis->setTickInterval(1);
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setLineVisible(false);
    // Only the latest session axis is kept, so a second call would leave the first one's labels
    // unthinned.
    m_sessionAxis = axis;
    if (!title.isEmpty()) {
        axis->setTitleText(title);
        axis->setTitleFont(Fonts::caption());
        axis->setTitleBrush(Roles::color(Roles::Color::secondary, palette()));
    }
    return axis;
}

void ProgressChart::attach(QAbstractSeries *series, QValueAxis *x, QValueAxis *y)
{
    // The series has to be in the chart before it can attach, and both axes must have been added
    // already.
    chart()->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

QLineSeries *ProgressChart::addLineWithPoints(const QList<QPointF> &points, const QColor &color,
    QValueAxis *x, QValueAxis *y, const QString &namePrefix)
{
    auto *line = new QLineSeries;
    line->setObjectName(namePrefix + QStringLiteral(".line"));
    line->append(points);
    line->setPen(QPen(color, 2));
    line->setColor(color);
    line->setPointsVisible(true);
    line->setMarkerSize(3.5); // a radius for the points a line draws
    attach(line, x, y);
    // What the line shows, for a screen reader: "session 1: 58.0, session 2: 64.5".
    QStringList values;
    for (const QPointF &point : points)
        values.append(tr("session %1: %2").arg(qRound(point.x())).arg(cformat("%.1f", point.y())));
    // Each line adds to what is there, so two lines read as one description with "; " between
    // them.
    const QString before = accessibleDescription();
    setAccessibleDescription((before.isEmpty() ? QString() : before + QStringLiteral("; "))
        + values.join(QStringLiteral(", ")));
    return line;
}

void ProgressChart::labelPoints(QXYSeries *series)
{
    // The texts are made from the points as they are now. Later placements look points up by
    // index, so the series must stay in the chart and keep at least this many points.
    const QList<QPointF> points = series->points();
    for (int i = 0; i < points.size(); ++i) {
        auto *item = textItem(
            cformat("%.1f", points.at(i).y()), chart(), Roles::Color::primary, palette());
        m_pointLabels.append({ series, i, item });
    }
    placeLabels();
}

QLineSeries *ProgressChart::addRule(double value, const QPen &pen, QValueAxis *x, QValueAxis *y,
    const std::optional<QString> &label)
{
    auto *rule = new QLineSeries;
    // Takes the x axis's range at this moment, so the range must be set before the call; a later
    // change would not stretch the rule. The second point is its right end, where placeLabels()
    // puts the label.
    rule->append(x->min(), value);
    rule->append(x->max(), value);
    rule->setPen(pen);
    attach(rule, x, y);
    if (label) {
        auto *item = textItem(*label, chart(), Roles::Color::secondary, palette());
        m_ruleLabels.append({ rule, item });
        // Room past the plot's right edge for the widest rule label.
        QMargins margins = chart()->margins();
        // Only ever grows, so a narrow label does not take away the room of a wider one. The 6
        // covers the offset of 4 used in placeLabels() and a little more.
        margins.setRight(std::max(margins.right(), int(item->boundingRect().width()) + 6));
        chart()->setMargins(margins);
    }
    placeLabels();
    return rule;
}

QList<QGraphicsSimpleTextItem *> ProgressChart::pointLabels() const
{
    QList<QGraphicsSimpleTextItem *> items;
    for (const PointLabel &label : m_pointLabels)
        items.append(label.item);
    return items;
}

QList<QGraphicsSimpleTextItem *> ProgressChart::ruleLabels() const
{
    QList<QGraphicsSimpleTextItem *> items;
    for (const RuleLabel &label : m_ruleLabels)
        items.append(label.item);
    return items;
}

void ProgressChart::placeLabels()
{
    const QRectF plot = chart()->plotArea();
    // Before the first layout there is nothing to map to; the plotAreaChanged signal brings
    // another call.
    if (plot.isEmpty())
        return;
    constexpr qreal gap = 5; // between a point's centre and its label
    for (const PointLabel &label : m_pointLabels) {
        const QPointF at = chart()->mapToPosition(label.series->at(label.index), label.series);
        const QRectF box = label.item->boundingRect();
        qreal left = at.x() - box.width() / 2;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the plot is narrower than the label. In a plot from 40 to 340, a label 30
        // wide for a point at 335 moves from 320 to 310.
        left = std::clamp(left, plot.left(), std::max(plot.left(), plot.right() - box.width()));
        qreal top = at.y() - gap - box.height();
        // No room above: the label goes under the point, but not past the plot's bottom edge.
        if (top < plot.top())
            top = std::min(at.y() + gap, plot.bottom() - box.height());
        label.item->setPos(left, top);
    }
    for (const RuleLabel &label : m_ruleLabels) {
        const QPointF end = chart()->mapToPosition(label.rule->at(1), label.rule);
        const QRectF box = label.item->boundingRect();
        label.item->setPos(end.x() + 4, end.y() - box.height() / 2);
    }
}

QPen ProgressChart::dashedPen(const QColor &color, qreal dash)
{
    QPen pen(color, 1);
    // Dash lengths count in pen widths. At width 1 a dash of 4 draws 4 and skips 4, and the
    // cosmetic pen keeps that width under any scaling.
    pen.setDashPattern({ dash, dash });
    pen.setCosmetic(true);
    return pen;
}

int ProgressChart::sessionStride(int count, qreal plotWidth, qreal labelWidth)
{
    // For 30 sessions on 300 with labels 26 wide, each session has 10: strides 1 and 2 give 10 and
    // 20, too little, and 5 gives 50, so 5 is returned. Reaching the count also ends the search,
    // so it stops even for a zero or negative width.
    const qreal room = plotWidth / std::max(1, count);
    for (int magnitude = 1;; magnitude *= 10) {
        for (int factor : { 1, 2, 5 }) {
            const int stride = factor * magnitude;
            if (room * stride >= labelWidth || stride >= count)
                return stride;
        }
    }
}

void ProgressChart::updateSessionStride(qreal plotWidth)
{
    if (!m_sessionAxis)
        return;
    // The half steps at both ends make the difference the number of sessions: 0.5 to 5.5 is 5.
    // Rounding down the maximum gives the last session, whose number has the most digits.
    const int count = int(std::lround(m_sessionAxis->max() - m_sessionAxis->min()));
    const QString widest = cformat("%lld", qint64(std::floor(m_sessionAxis->max())));
    const qreal labelWidth
        = QFontMetricsF(m_sessionAxis->labelsFont()).horizontalAdvance(widest) + 10;
    const int stride = sessionStride(count, plotWidth, labelWidth);
    // The axis is touched only when the stride changes, sparing it needless updates while a window
    // is dragged. Back at a stride of 1, rounding up the minimum restores the first session as
    // anchor.
    if (m_sessionAxis->tickInterval() != stride) {
        // Past one, the labels fall on round numbers: 5, 10, 15 rather than 1, 6, 11.
        m_sessionAxis->setTickAnchor(stride == 1 ? std::ceil(m_sessionAxis->min()) : 0);
        m_sessionAxis->setTickInterval(stride);
    }
}

void ProgressChart::resizeEvent(QResizeEvent *event)
{
    // Before the chart lays itself out at the new size, so it never builds the crowded labels.
    updateSessionStride(event->size().width() - 60);
    // The base class gives the chart its new size, so the labels can only be placed after it.
    QChartView::resizeEvent(event);
    placeLabels();
}
