/*
 * Hands a preview the camera's latest frame, unless that is null, and connects it to the frames
 * that follow.
 */
#include "previewfeed.h"

#include "camerapreview.h"
#include "camerarecorder.h"

namespace PreviewFeed {

void attach(CameraRecorder &camera, CameraPreview *preview)
{
    const QImage latest = camera.latestFrame();
    if (!latest.isNull())
        preview->setFrame(latest);
    QObject::connect(
        &camera, &CameraRecorder::previewFrameChanged, preview, &CameraPreview::setFrame);
}

} // namespace PreviewFeed
