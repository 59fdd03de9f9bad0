#pragma once

class CameraPreview;
class CameraRecorder;

// The camera's one stream of preview frames, fanned out: every preview widget attached here
// shows the latest frame at once and each new one as it arrives, until the widget goes away.
namespace PreviewFeed {

void attach(CameraRecorder &camera, CameraPreview *preview);

} // namespace PreviewFeed
