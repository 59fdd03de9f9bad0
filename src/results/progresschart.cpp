#include "progresschart.h"

#include "fonts.h"
#include "palette.h"
#include "textformat.h"

#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>

namespace {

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
    setStyleSheet(QStringLiteral("background: transparent"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QChart *c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundVisible(false);
    c->setBackgroundRoundness(0);
    c->setMargins(QMargins(0, 0, 0, 0));
    c->layout()->setContentsMargins(0, 0, 0, 0);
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
    axis->setRange(lo - 0.5, std::max(lo, hi) + 0.5);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(lo);
    axis->setTickInterval(1);
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setLineVisible(false);
    if (!title.isEmpty()) {
        axis->setTitleText(title);
        axis->setTitleFont(Fonts::caption());
        axis->setTitleBrush(Roles::color(Roles::Color::secondary, palette()));
    }
    return axis;
}

void ProgressChart::attach(QAbstractSeries *series, QValueAxis *x, QValueAxis *y)
{
    chart()->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

QScatterSeries *ProgressChart::addLineWithPoints(const QList<QPointF> &points, const QColor &color,
    QValueAxis *x, QValueAxis *y, const QString &namePrefix)
{
    auto *line = new QLineSeries;
    line->setObjectName(namePrefix + QStringLiteral(".line"));
    line->append(points);
    line->setPen(QPen(color, 2));
    attach(line, x, y);
    auto *dots = new QScatterSeries;
    dots->setObjectName(namePrefix + QStringLiteral(".points"));
    dots->append(points);
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    dots->setMarkerSize(7);
    dots->setColor(color);
    dots->setBorderColor(color);
    attach(dots, x, y);
    return dots;
}

void ProgressChart::labelPoints(QXYSeries *series)
{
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
    rule->append(x->min(), value);
    rule->append(x->max(), value);
    rule->setPen(pen);
    attach(rule, x, y);
    if (label) {
        auto *item = textItem(*label, chart(), Roles::Color::secondary, palette());
        m_ruleLabels.append({ rule, item });
        // Room past the plot's right edge for the widest rule label.
        QMargins margins = chart()->margins();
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
    if (plot.isEmpty())
        return;
    constexpr qreal gap = 5; // between a point's centre and its label
    for (const PointLabel &label : m_pointLabels) {
        const QPointF at = chart()->mapToPosition(label.series->at(label.index), label.series);
        const QRectF box = label.item->boundingRect();
        qreal left = at.x() - box.width() / 2;
        left = std::clamp(left, plot.left(), std::max(plot.left(), plot.right() - box.width()));
        qreal top = at.y() - gap - box.height();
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
    pen.setDashPattern({ dash, dash });
    pen.setCosmetic(true);
    return pen;
}

void ProgressChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeLabels();
}
