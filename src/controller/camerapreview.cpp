/*
 * Keeps the latest camera frame and the placeholder words, and paints one or the other inside a
 * rounded clip. setFrame() and setPlaceholder() store their value and ask for a repaint;
 * paintEvent() then has fillSource() choose which part of the frame to draw.
 */
#include "camerapreview.h"

#include <QPainter>
#include <QPainterPath>

CameraPreview::CameraPreview(QWidget *parent, qreal cornerRadius)
    : QWidget(parent)
    , m_radius(cornerRadius)
{
    // The clip leaves the corners unpainted, so Qt must still draw the parent's background there.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(tr("Camera preview"));
}

void CameraPreview::setPlaceholder(const QString &text)
{
    if (m_placeholder == text)
        return;
    m_placeholder = text;
    setToolTip(text);
    update();
}

// Several frames arriving before the next paint collapse into one repaint of the newest. A null
// frame brings the placeholder back.
void CameraPreview::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

// A 640x480 frame on a 280x120 target gives scale max(0.4375, 0.25) = 0.4375, so the full width
// and about 274 centred rows are visible, starting near row 103.
QRectF CameraPreview::fillSource(const QSizeF &frame, const QSizeF &target)
{
    if (frame.isEmpty() || target.isEmpty())
        return {};
    const qreal scale = std::max(target.width() / frame.width(), target.height() / frame.height());
    const QSizeF visible(target.width() / scale, target.height() / scale);
    return { (frame.width() - visible.width()) / 2, (frame.height() - visible.height()) / 2,
        visible.width(), visible.height() };
}

void CameraPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect(), m_radius, m_radius);
    painter.setClipPath(clip);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull()) {
        if (!m_placeholder.isEmpty()) {
            // Light words on the black, whatever the theme: the picture area is always black.
            painter.setPen(QColor(255, 255, 255, 190));
            painter.setFont(font());
            const int margin = std::max(8, width() / 12);
            painter.drawText(rect().adjusted(margin, margin, -margin, -margin),
                Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        }
        return;
    }
    // Mirrored, as a person expects to see themselves.
    painter.translate(width(), 0);
    // Together with the translation this maps x to width() - x; the flip alone would draw left of
    // the widget.
    painter.scale(-1, 1);
    painter.drawImage(QRectF(rect()), m_frame, fillSource(m_frame.size(), size()));
}
