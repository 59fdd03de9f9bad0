/*
 * Draws twelve spokes of rising opacity and turns them by one spoke per timer tick. Show and hide
 * events start and stop the timer, so a hidden spinner causes no wakeups and isSpinning() is false
 * until it is first shown.
 */
#include "spinner.h"

#include "palette.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(QWidget *parent, int diameter)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_diameter(diameter)
{
    setObjectName("spinner");
    setFixedSize(diameter, diameter);
    setAccessibleName(tr("Working"));
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms make a turn in 960 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

bool Spinner::isSpinning() const
{
    return m_timer->isActive();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_angle);
    const qreal r = qMin(width(), height()) / 2.0;
    const QColor base = Roles::color(Roles::Color::primary, palette());
    for (int i = 0; i < 12; ++i) {
        // Opacity runs from 0.15 at i = 0 to 1.0 at i = 11; the strongest spoke leads the
        // clockwise turn and the fainter ones trail it.
        p.setPen(QPen(Roles::withAlpha(base, 0.15 + 0.85 * i / 11.0), qMax(1.5, r / 5),
            Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(30);
    }
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
