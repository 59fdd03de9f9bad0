#pragma once

class CameraPreview;
class CameraRecorder;

// The camera's one stream of preview frames, fanned out: every preview widget attached here
// shows the latest frame at once and each new one as it arrives, until the widget goes away.
// The camera makes preview frames only while an attached widget is visible, at the largest
// visible one's size.
namespace PreviewFeed {

void attach(CameraRecorder &camera, CameraPreview *preview);

} // namespace PreviewFeed
