#include "camerapreview.h"

#include <QPainter>
#include <QPainterPath>

CameraPreview::CameraPreview(QWidget *parent, qreal cornerRadius)
    : QWidget(parent)
    , m_radius(cornerRadius)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(tr("Camera preview"));
}

void CameraPreview::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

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
    if (m_frame.isNull())
        return;
    // Mirrored, as a person expects to see themselves.
    painter.translate(width(), 0);
    painter.scale(-1, 1);
    painter.drawImage(QRectF(rect()), m_frame, fillSource(m_frame.size(), size()));
}
