/*
 * Fits a camera picture of fixed shape, with a spinner on top, into whatever space a layout gives.
 * The size policy makes layouts ask heightForWidth for a matching height, and resizeEvent then
 * places both children by hand, as no layout manages them.
 */
#include "aspectpreview.h"

#include "camerapreview.h"
#include "previewfeed.h"
#include "spinner.h"

#include <cmath>

AspectPreview::AspectPreview(
    CameraRecorder *camera, qreal aspect, qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_aspect(aspect)
    , m_preview(new CameraPreview(this, cornerRadius))
    , m_spinner(new Spinner(this, 32))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (camera)
        PreviewFeed::attach(*camera, m_preview);
    m_spinner->hide();
}

void AspectPreview::setWaiting(bool waiting)
{
    m_waiting = waiting;
    m_spinner->setVisible(waiting);
}

int AspectPreview::heightForWidth(int width) const
{
    return int(std::lround(width / m_aspect));
}

QSize AspectPreview::sizeHint() const
{
    return { 480, heightForWidth(480) };
}

void AspectPreview::resizeEvent(QResizeEvent *)
{
    // The picture keeps its ratio inside whatever the layout gives, centred.
    QSize fitted(width(), heightForWidth(width()));
    // Full width is tried first. At an aspect of 1.5, a 600 by 300 widget would need a height of
    // 400, so the height decides instead: 450 by 300, starting at x 75.
    if (fitted.height() > height())
        fitted = QSize(int(std::lround(height() * m_aspect)), height());
    m_preview->setGeometry(
        QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    const QSize spin = m_spinner->sizeHint();
    m_spinner->setGeometry(
        QRect(m_preview->geometry().center() - QPoint(spin.width() / 2, spin.height() / 2), spin));
}
