/*
 * Paints a rounded track and a filled share of it. The length comes from value and maximum, the
 * colour from a separate mark, so the two can use different scales. The static functions hold the
 * arithmetic and the drawing without needing a widget.
 */
#include "scorebar.h"

#include "bandcolor.h"
#include "textformat.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

ScoreBar::ScoreBar(double value, double maximum, double tintMark, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_maximum(maximum)
    , m_tintMark(tintMark)
{
    setFixedWidth(120);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The bar's length, as a screen reader says it: "64 of 100".
    setAccessibleName(tr("%1 of %2").arg(cformat("%.0f", value), cformat("%.0f", maximum)));
}

double ScoreBar::fraction() const
{
    return fractionOf(m_value, m_maximum);
}

double ScoreBar::fractionOf(double value, double maximum)
{
    // Written as a negation so that a NaN maximum is caught along with zero and negative ones.
    // Otherwise 7 of 10 gives 0.7, and 12 of 10 is held at 1.
    if (!(maximum > 0) || std::isnan(value))
        return 0;
    return std::clamp(value / maximum, 0.0, 1.0);
}

Roles::Color ScoreBar::tintRole() const
{
    return bandRole(m_tintMark);
}

QSize ScoreBar::sizeHint() const
{
    return { 120, 6 };
}

void ScoreBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qreal h = 6;
    // Centres the 6 high bar when the widget is taller: a height of 10 puts it at 2.
    paint(p, QRectF(0, (height() - h) / 2, width(), h), fraction(),
        Roles::color(tintRole(), palette()), Roles::color(Roles::Color::faintFill, palette()));
}

void ScoreBar::paint(
    QPainter &p, const QRectF &track, double fraction, const QColor &fill, const QColor &background)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = track.height();
    QPainterPath back;
    back.addRoundedRect(track, h / 2, h / 2);
    p.fillPath(back, background);
    const qreal w = track.width() * fraction;
    if (w > 0) {
        QPainterPath bar;
        // A fill narrower than the track's height is widened to it: 2% of a 120 by 6 track is 2.4,
        // drawn as a 6 wide dot.
        bar.addRoundedRect(QRectF(track.left(), track.top(), std::max(w, h), h), h / 2, h / 2);
        p.fillPath(bar, fill);
    }
    p.restore();
}
