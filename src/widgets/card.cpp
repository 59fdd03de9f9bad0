/*
 * Paints a rounded rectangle whose colour is settled at each paint: a tint role comes before a
 * fixed tint, and that before the background role. The setters only store values and schedule a
 * repaint.
 */
#include "card.h"

#include "palette.h"

#include <QPainter>
#include <QPainterPath>

Card::Card(QWidget *parent)
    : QFrame(parent)
{
    setContentsMargins(14, 12, 14, 12);
}

void Card::setTint(const QColor &color, qreal alpha)
{
    m_tint = color;
    m_tintAlpha = alpha;
    // A role left set would win in paintEvent() and hide this colour.
    m_tintRole.reset();
    update();
}

void Card::setTintRole(Roles::Color role, qreal strength)
{
    m_tint = QColor();
    m_tintRole = role;
    m_tintAlpha = strength;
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
    QColor fill = Roles::color(m_fillRole, palette());
    if (m_tintRole) {
        const QColor tint = Roles::color(*m_tintRole, palette());
        // Strength scales the role's own opacity: 0.5 at strength 0.4 gives 0.2. The tint replaces
        // the background fill and isn't laid over it.
        fill = Roles::withAlpha(tint, tint.alphaF() * m_tintAlpha);
    } else if (m_tint.isValid()) {
        fill = Roles::withAlpha(m_tint, m_tintAlpha);
    }
    p.fillPath(path, fill);
}
