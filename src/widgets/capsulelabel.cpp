/*
 * Draws text centred on a rounded fill, replacing QLabel's own painting and size hint. The fill
 * and the text colour can each come from a palette role or from a fixed colour; a role wins while
 * it is set. Painting resolves both afresh each time.
 */
#include "capsulelabel.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

CapsuleLabel::CapsuleLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setFillRole(Roles::Color role, qreal alpha)
{
    m_fillRole = role;
    m_fillAlpha = alpha;
    update();
}

void CapsuleLabel::setFill(const QColor &color)
{
    // fill() prefers the role, so without this reset the fixed colour would have no effect.
    m_fillRole.reset();
    m_fill = color;
    update();
}

void CapsuleLabel::setTextRole(Roles::Color role)
{
    m_textRole = role;
    update();
}

void CapsuleLabel::setTextColor(const QColor &color)
{
    m_textRole.reset();
    m_text = color;
    update();
}

void CapsuleLabel::setPadding(int horizontal, int vertical)
{
    m_padX = horizontal;
    m_padY = vertical;
    // Padding is part of the size hint, so the layout has to ask for it again; a repaint alone
    // would keep the old size.
    updateGeometry();
    update();
}

QColor CapsuleLabel::fill() const
{
    // The role's own alpha is multiplied by the given one: a role at 0.5 with a fill alpha of 0.4
    // is painted at 0.2.
    if (m_fillRole)
        return Roles::withAlpha(Roles::color(*m_fillRole, palette()),
            Roles::color(*m_fillRole, palette()).alphaF() * m_fillAlpha);
    return m_fill;
}

QColor CapsuleLabel::textColor() const
{
    if (m_textRole)
        return Roles::color(*m_textRole, palette());
    // m_text starts out invalid, so the palette's text colour applies until a role or a valid
    // colour is set.
    return m_text.isValid() ? m_text : palette().color(QPalette::WindowText);
}

QSize CapsuleLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const int w = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    // With the default padding of 8 and 3, text 40 wide and 14 high gives 56 by 20.
    return { w + 2 * m_padX, fm.height() + 2 * m_padY };
}

void CapsuleLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill());
    p.setPen(textColor());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void CapsuleLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateGeometry();
    QLabel::changeEvent(event);
}
