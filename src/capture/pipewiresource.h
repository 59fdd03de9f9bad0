#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// The screen picture of a shared PipeWire stream, as a GStreamer bin with one source pad "src":
// packed RGB (BGRx) frames of one size at a steady 15 frames a second, from the moment the
// stream is connected until the end of the recording.
//  - The stream is read through the remote fd (not taken: the caller keeps and closes it once the
//    bin is shut down) from the node nodeID.
//  - A portal sends a frame only when something on the screen changes, so the latest picture is
//    sent again at every step; before the first one (a still screen at the start), black frames
//    flagged GST_BUFFER_FLAG_GAP fill the time.
//  - The first size the stream offers, rounded down to even numbers, is kept when the shared
//    window is resized later (the new pictures are scaled into it, with borders): a movie cannot
//    change its picture size.
//  - Buffers are stamped in steps of 1/15 s on the monotonic clock, from the first one.
//  - The stream is negotiated once: nothing downstream makes pipewiresrc renegotiate (it would
//    disconnect and connect again, and the back end loses the frames sent meanwhile).
// Null, with *error set, when the PipeWire elements are missing.
namespace PipeWireSource {

constexpr int framesPerSecond = 15;

GstElement *make(int fd, quint32 nodeID, QString *error);

} // namespace PipeWireSource
