#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// The screen picture of a shared PipeWire stream, as a GStreamer bin with one source pad "src":
// packed RGB (BGRx) frames of one size for the whole recording, time-stamped on arrival.
//  - The stream is read through the remote fd (not taken: the caller keeps and closes it once the
//    bin is shut down) from the node nodeID.
//  - A still screen sends no frames, so the last one is sent again every keepaliveMs.
//  - The first frame's size, rounded down to even numbers, is kept when the shared window is
//    resized later (the new pictures are scaled into it, with borders): a movie cannot change
//    its picture size.
//  - Buffers are stamped on arrival with the time since the first one, always increasing: a
//    fresh stream's first buffers may carry no stamps or equal ones, and the stream's own clock
//    stands still with the screen.
// The frame rate is left as it comes; the caller fixes it with caps after the bin. Null, with
// *error set, when the PipeWire elements are missing.
namespace PipeWireSource {

GstElement *make(int fd, quint32 nodeID, int keepaliveMs, QString *error);

} // namespace PipeWireSource
