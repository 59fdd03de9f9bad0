/*
 * Paints a rounded background beneath the widgets placed in it. The setters only store a value and
 * schedule a repaint.
 */
#include "card.h"

#include "palette.h"

#include <QPainter>
#include <QPainterPath>

Card::Card(QWidget *parent)
    : QFrame(parent)
{
    // A layout set on the card adds its own margins to these.
    setContentsMargins(14, 12, 14, 12);
}

void Card::setTint(const QColor &color, qreal alpha)
{
    m_tint = color;
    m_tintAlpha = alpha;
    update();
}

void Card::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void Card::setFillRole(Roles::Color role)
{
    m_fillRole = role;
    update();
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // A valid tint hides the fill role; setting an invalid colour as the tint brings the role
    // back.
    const QColor fill = m_tint.isValid() ? Roles::withAlpha(m_tint, m_tintAlpha)
                                         : Roles::color(m_fillRole, palette());
    p.fillPath(path, fill);
}
