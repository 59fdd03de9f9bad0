#pragma once

#include "palette.h"

#include <QWidget>

// A thin horizontal bar filled to value/maximum in the band colour of a mark: the progress bars
// of the criterion and lens rows.
class QPainter;

class ScoreBar : public QWidget
{
    Q_OBJECT

public:
    ScoreBar(double value, double maximum, double tintMark, QWidget *parent = nullptr);

    double value() const { return m_value; }
    double maximum() const { return m_maximum; }
    // The filled share, clamped to 0..1 (0 for a value that is not a number).
    double fraction() const;
    static double fractionOf(double value, double maximum);
    Roles::Color tintRole() const;

    QSize sizeHint() const override;

    // The rounded track across `track` and its filled share, at least a round dot when there
    // is any: the widget's look, for other painters too.
    static void paint(QPainter &p, const QRectF &track, double fraction, const QColor &fill,
        const QColor &background);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value;
    double m_maximum;
    double m_tintMark;
};
