/*
 * Builds a GStreamer bin that reads a PipeWire screen stream and gives out BGRx frames of constant
 * size with steadily rising time stamps. A probe on the source's pad sees the stream before the
 * other elements do: the first usable caps event sets the size filter further down, and each
 * buffer gets a new stamp. What the probe remembers between calls lives in a StreamState that is
 * freed along with the probe.
 */
#include "pipewiresource.h"

#include "gstutil.h"

#include <gst/video/video.h>

#include <algorithm>

namespace {

// Belongs to one probe, which is what reads and changes it once the stream runs.
struct StreamState
{
    GstElement *sizeFilter = nullptr; // inside the bin, which outlives the probe
    bool sized = false;
    gint64 first = -1; // monotonic µs of the first buffer
    GstClockTime last = GST_CLOCK_TIME_NONE;
};

// Fixes the output size from the first caps, before they travel on.
void fixSize(StreamState *state, GstEvent *event)
{
    if (state->sized || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo info;
    // Below 2 pixels, rounding down to even would give 0. Such caps leave sized unset, so later
    // ones get their chance.
    if (!caps || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_WIDTH(&info) < 2
        || GST_VIDEO_INFO_HEIGHT(&info) < 2)
        return;
    state->sized = true;
    // Clearing the lowest bit makes the size even: 1367x769 becomes 1366x768.
    GstCaps *fixed = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
        G_TYPE_INT, GST_VIDEO_INFO_WIDTH(&info) & ~1, "height", G_TYPE_INT,
        GST_VIDEO_INFO_HEIGHT(&info) & ~1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(state->sizeFilter, "caps", fixed, nullptr);
    gst_caps_unref(fixed);
}

// The stream's own clock follows the PipeWire graph, which stands still with the screen: the
// stamps count on the monotonic clock from the first buffer.
void restamp(StreamState *state, GstPadProbeInfo *info)
{
    const gint64 now = g_get_monotonic_time();
    if (state->first < 0)
        state->first = now;
    // Microseconds become nanoseconds: a buffer 40,000 µs after the first gets 40,000,000. A
    // second one within the same microsecond would get an equal stamp, so it is moved to
    // 40,000,001.
    GstClockTime stamp = GstClockTime(now - state->first) * GST_USECOND;
    if (GST_CLOCK_TIME_IS_VALID(state->last) && stamp <= state->last)
        stamp = state->last + 1;
    state->last = stamp;
    // This may consume the buffer and return a copy, so the result has to go back into the probe
    // info below.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buffer) = stamp;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
}

} // namespace

namespace PipeWireSource {

GstElement *make(int fd, quint32 nodeID, int keepaliveMs, QString *error)
{
    GstUtil::ensureInitialized();
    GError *parseError = nullptr;
    // TRUE gives the bin a pad for the unlinked end of the chain, the output of videorate.
    GstElement *bin = gst_parse_bin_from_description(
        "pipewiresrc name=pipewire ! videoconvert ! videoscale add-borders=true"
        " ! capsfilter name=size caps=video/x-raw,format=BGRx ! videorate",
        TRUE, &parseError);
    // A bin can come back together with an error; it counts as a failure and is released.
    if (!bin || parseError) {
        if (error)
            *error = QStringLiteral("the PipeWire source cannot be built (%1).")
                         .arg(parseError ? QString::fromUtf8(parseError->message)
                                         : QStringLiteral("is gstreamer1.0-pipewire installed?"));
        g_clear_error(&parseError);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    const GstUtil::ObjectPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(bin), "pipewire"));
    const GstUtil::ObjectPtr<GstElement> size(gst_bin_get_by_name(GST_BIN(bin), "size"));
    // The session manager links a stream only to a node of its own media type.
    GstStructure *properties = gst_structure_new("properties", "media.type", G_TYPE_STRING, "Video",
        "media.category", G_TYPE_STRING, "Capture", "media.role", G_TYPE_STRING, "Screen", nullptr);
    const QByteArray path = QByteArray::number(nodeID);
    // A negative keep-alive becomes 0. The element copies the structure and the path, so both may
    // go afterwards.
    g_object_set(source.get(), "fd", fd, "path", path.constData(), "keepalive-time",
        std::max(0, keepaliveMs), "stream-properties", properties, nullptr);
    gst_structure_free(properties);

    // At the source's own pad the filter's size is set before the caps reach the scaler, and
    // videorate sees the new stamps.
    GstPad *pad = gst_element_get_static_pad(source.get(), "src");
    auto *state = new StreamState { size.get() };
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad *, GstPadProbeInfo *info, gpointer user) -> GstPadProbeReturn {
            auto *state = static_cast<StreamState *>(user);
            if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
                fixSize(state, GST_PAD_PROBE_INFO_EVENT(info));
            else
                restamp(state, info);
            return GST_PAD_PROBE_OK;
        },
        state, [](gpointer p) { delete static_cast<StreamState *>(p); });
    // The probe stays on the pad, which the source element keeps alive.
    gst_object_unref(pad);
    return bin;
}

} // namespace PipeWireSource
