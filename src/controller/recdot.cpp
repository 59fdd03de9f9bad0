/*
 * Draws a small red dot whose opacity follows a looping animation; the animation runs from the
 * show event to the hide event, and each new value is stored and asks for a repaint.
 */
#include "recdot.h"

#include "palette.h"

#include <QPainter>
#include <QVariantAnimation>

RecDot::RecDot(QWidget *parent)
    : QWidget(parent)
    , m_pulse(new QVariantAnimation(this))
{
    setFixedSize(12, 12);
    setAccessibleName(tr("Recording"));
    // 0.8 s each way, eased, reversing forever.
    m_pulse->setStartValue(1.0);
    // Start and end are equal, so the value does not jump where one loop meets the next.
    m_pulse->setKeyValueAt(0.5, 0.3);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1600);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
}

void RecDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Roles::color(Roles::Color::red, palette()));
    painter.drawEllipse(rect());
}

void RecDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_pulse->start();
}

void RecDot::hideEvent(QHideEvent *event)
{
    m_pulse->stop();
    // The next showing begins fully opaque, whatever value the pulse had reached.
    m_opacity = 1.0;
    QWidget::hideEvent(event);
}
