#pragma once

#include <QChartView>
#include <QList>
#include <QPen>

#include <optional>

class QGraphicsSimpleTextItem;
class QAbstractSeries;
class QLineSeries;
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
    // and no grid lines; half a step of room on either side. When there are more sessions than
    // labels fit side by side, every 2nd, 5th, 10th... number is labelled instead: Qt Charts
    // would make (and then hide) one text item per session.
    QValueAxis *addSessionAxis(int lo, int hi, const QString &title = {});
    QValueAxis *addValueAxis(Qt::Alignment alignment);
    void attach(QAbstractSeries *series, QValueAxis *x, QValueAxis *y);
    // A line with a round point at each value, in the given colour. (Points drawn by the line
    // itself: a scatter series makes one graphics item per point.)
    QLineSeries *addLineWithPoints(const QList<QPointF> &points, const QColor &color, QValueAxis *x,
        QValueAxis *y, const QString &namePrefix);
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
    // The label stride for `count` sessions over a plot of this width: 1, 2, 5, 10, 20, 50...
    static int sessionStride(int count, qreal plotWidth, qreal labelWidth);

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

    void updateSessionStride(qreal plotWidth);

    QValueAxis *m_sessionAxis = nullptr;
    QList<PointLabel> m_pointLabels;
    QList<RuleLabel> m_ruleLabels;
};
