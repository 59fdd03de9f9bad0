#pragma once

#include <QChartView>
#include <QList>
#include <QPen>

#include <optional>

class QGraphicsSimpleTextItem;
class QAbstractSeries;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

// One chart of the progress dashboard: transparent on its card, no animation, axis text in the
// dimmed colour. Adds what Qt Charts lacks: formatted labels above the points that stay inside
// the plot, and labelled horizontal rules across it.
class ProgressChart : public QChartView
{
    Q_OBJECT

public:
    explicit ProgressChart(QWidget *parent = nullptr);

    // A value axis over session numbers lo..hi with a label at every whole number, no ticks
    // and no grid lines; half a step of room on either side.
    QValueAxis *addSessionAxis(int lo, int hi, const QString &title = {});
    QValueAxis *addValueAxis(Qt::Alignment alignment);
    void attach(QAbstractSeries *series, QValueAxis *x, QValueAxis *y);
    // A line and round points over the same values, in the given colour; returns the points.
    QScatterSeries *addLineWithPoints(const QList<QPointF> &points, const QColor &color,
        QValueAxis *x, QValueAxis *y, const QString &namePrefix);
    // "%.1f" of each point's value, centred above it (below when there is no room above).
    void labelPoints(QXYSeries *series);
    // A horizontal rule across the x axis; the optional label sits just past its end.
    QLineSeries *addRule(double value, const QPen &pen, QValueAxis *x, QValueAxis *y,
        const std::optional<QString> &label = std::nullopt);

    QList<QGraphicsSimpleTextItem *> pointLabels() const;
    QList<QGraphicsSimpleTextItem *> ruleLabels() const;
    // Puts the labels where the current plot area shows their points.
    void placeLabels();

    static QPen dashedPen(const QColor &color, qreal dash);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct PointLabel
    {
        QXYSeries *series;
        int index;
        QGraphicsSimpleTextItem *item;
    };
    struct RuleLabel
    {
        QLineSeries *rule;
        QGraphicsSimpleTextItem *item;
    };

    QList<PointLabel> m_pointLabels;
    QList<RuleLabel> m_ruleLabels;
};
