/*
 * Renders an icon's shape at the screen's pixel ratio, recolours it by role and paints it centred.
 * The colour is looked up on each paint, so nothing needs refreshing when the palette changes.
 */
#include "symbollabel.h"

#include <QPainter>

SymbolLabel::SymbolLabel(const QIcon &icon, int extent, Roles::Color role, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_extent(extent)
    , m_role(role)
{
    setFixedSize(extent, extent);
}

QPixmap SymbolLabel::pixmap() const
{
    QPixmap shape = m_icon.pixmap(QSize(m_extent, m_extent), devicePixelRatioF());
    if (shape.isNull())
        return shape;
    QPainter p(&shape);
    // SourceIn keeps the icon's alpha as a mask and replaces its colours with the fill.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), shape.size()), Roles::color(m_role, palette()));
    return shape;
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    const QPixmap shape = pixmap();
    if (shape.isNull())
        return;
    QPainter p(this);
    const QSizeF size = shape.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), shape);
}
