/*
 * Lays out a camera picture at a fixed ratio inside whatever space the widget gets, and decides
 * what covers it: a failure text, a spinner or nothing. The camera's signals lead to
 * refreshPlaceholder(), which sets the text and then applies the waiting state again, because the
 * spinner gives way to any text.
 */
#include "aspectpreview.h"

#include "camerapreview.h"
#include "camerarecorder.h"
#include "previewfeed.h"
#include "spinner.h"

#include <cmath>

// The spinner is created after the preview and so is stacked above it. Without a camera nothing is
// connected, and the text set here stays.
AspectPreview::AspectPreview(
    CameraRecorder *camera, qreal aspect, qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_camera(camera)
    , m_aspect(aspect)
    , m_preview(new CameraPreview(this, cornerRadius))
    , m_spinner(new Spinner(this, 32))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (camera) {
        PreviewFeed::attach(*camera, m_preview);
        connect(
            camera, &CameraRecorder::isRunningChanged, this, &AspectPreview::refreshPlaceholder);
        connect(
            camera, &CameraRecorder::lastErrorChanged, this, &AspectPreview::refreshPlaceholder);
        connect(camera, &CameraRecorder::camerasChanged, this, &AspectPreview::refreshPlaceholder);
    }
    m_spinner->hide();
    refreshPlaceholder();
}

QString AspectPreview::placeholderText(bool anyCamera, bool running, const QString &lastError)
{
    // Nothing while it is still starting (no failure yet), or once it runs with a camera: the
    // session also runs with the microphone alone.
    if (lastError.isEmpty())
        return {};
    if (!anyCamera)
        return noCameraText();
    // With a camera present, an error is shown only while the session is stopped; once it runs, an
    // old error no longer hides the picture.
    return running ? QString() : lastError;
}

QString AspectPreview::noCameraText()
{
    return tr("No camera found. The viva still goes ahead: your screen is recorded and your "
              "words are transcribed. To be seen, connect a camera and start Kestova again.");
}

void AspectPreview::refreshPlaceholder()
{
    m_preview->setPlaceholder(m_camera ? placeholderText(!m_camera->cameras().isEmpty(),
                                  m_camera->isRunning(), m_camera->lastError())
                                       : noCameraText());
    // The text may just have appeared or gone, so the spinner's visibility is worked out again
    // from the remembered flag.
    setWaiting(m_waiting);
}

void AspectPreview::setWaiting(bool waiting)
{
    m_waiting = waiting;
    m_spinner->setVisible(waiting && m_preview->placeholder().isEmpty());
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
    // Too tall at full width, so the height decides instead. At 16:9 in 800 by 300, the full width
    // would need a height of 450; the picture becomes 533 by 300, starting at x = 133.
    if (fitted.height() > height())
        fitted = QSize(int(std::lround(height() * m_aspect)), height());
    m_preview->setGeometry(
        QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    const QSize spin = m_spinner->sizeHint();
    m_spinner->setGeometry(
        QRect(m_preview->geometry().center() - QPoint(spin.width() / 2, spin.height() / 2), spin));
}
