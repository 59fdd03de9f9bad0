#include "pipewiresource.h"

#include "gstutil.h"

#include <gst/app/app.h>
#include <gst/video/video.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

constexpr GstClockTime step = GST_SECOND / PipeWireSource::framesPerSecond;

// What the stream's streaming thread, the out source's streaming thread and the clock's ticks
// share. Lives as long as the bin, or the last tick, whichever is later; keeps the out source
// alive for a tick that comes after the bin let go of it.
struct Pacer
{
    std::mutex mutex;
    GstAppSrc *out = nullptr; // a reference of our own
    GstElement *sizeFilter = nullptr; // inside the bin, which outlives the streaming threads
    GstBuffer *latest = nullptr; // the last picture the stream sent
    GstBuffer *filler = nullptr; // black, until the first picture
    bool sized = false;
    bool asked = false; // the out source wants data: the recording plays
    bool stopped = false;
    GstClockID tick = nullptr;
    GstClockTime firstTick = GST_CLOCK_TIME_NONE;

    ~Pacer()
    {
        gst_buffer_replace(&latest, nullptr);
        gst_buffer_replace(&filler, nullptr);
        if (tick)
            gst_clock_id_unref(tick);
        if (out)
            gst_object_unref(out);
    }
};

using SharedPacer = std::shared_ptr<Pacer>;
using WeakPacer = std::weak_ptr<Pacer>; // held by the out source, which the pacer holds

// Clock thread: one step of the movie, the latest picture or the filler.
gboolean onTick(GstClock *, GstClockTime time, GstClockID, gpointer user)
{
    Pacer *pacer = static_cast<SharedPacer *>(user)->get();
    GstBuffer *buffer = nullptr;
    {
        std::lock_guard lock(pacer->mutex);
        if (pacer->stopped)
            return TRUE;
        if (!GST_CLOCK_TIME_IS_VALID(pacer->firstTick))
            pacer->firstTick = time;
        buffer = gst_buffer_copy(pacer->latest ? pacer->latest : pacer->filler);
        if (pacer->latest)
            GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
        else
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_GAP);
        // Steps behind the clock (a busy machine) keep their own times: the movie keeps its
        // length.
        GST_BUFFER_PTS(buffer) = time - pacer->firstTick;
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(buffer) = step;
    }
    // Fails harmlessly before the recording plays and after its end.
    gst_app_src_push_buffer(pacer->out, buffer);
    return TRUE;
}

// Starts the steps once the picture size is known and the recording plays. Under the lock.
void startTicking(const SharedPacer &pacer)
{
    if (pacer->tick || !pacer->sized || !pacer->asked || pacer->stopped)
        return;
    GstClock *clock = gst_system_clock_obtain(); // monotonic
    pacer->tick = gst_clock_new_periodic_id(clock, gst_clock_get_time(clock), step);
    gst_clock_id_wait_async(pacer->tick, onTick, new SharedPacer(pacer),
        [](gpointer p) { delete static_cast<SharedPacer *>(p); });
    gst_object_unref(clock);
}

// Fixes the picture size from the stream's first caps, before they travel on.
void fixSize(const SharedPacer &pacer, GstEvent *event)
{
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return;
    std::lock_guard lock(pacer->mutex);
    if (pacer->sized)
        return;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_WIDTH(&info) < 2
        || GST_VIDEO_INFO_HEIGHT(&info) < 2)
        return;
    const int width = GST_VIDEO_INFO_WIDTH(&info) & ~1;
    const int height = GST_VIDEO_INFO_HEIGHT(&info) & ~1;
    GstCaps *fixed = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
        G_TYPE_INT, width, "height", G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
        1, nullptr);
    g_object_set(pacer->sizeFilter, "caps", fixed, nullptr);
    GstCaps *paced = gst_caps_copy(fixed);
    gst_caps_set_simple(
        paced, "framerate", GST_TYPE_FRACTION, PipeWireSource::framesPerSecond, 1, nullptr);
    gst_app_src_set_caps(pacer->out, paced);
    gst_caps_unref(paced);
    gst_caps_unref(fixed);

    GstVideoInfo black;
    gst_video_info_set_format(&black, GST_VIDEO_FORMAT_BGRx, width, height);
    pacer->filler = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&black), nullptr);
    gst_buffer_memset(pacer->filler, 0, 0, GST_VIDEO_INFO_SIZE(&black)); // black in BGRx
    pacer->sized = true;
    startTicking(pacer);
}

GstElement *make(const char *factory, const char *name, QString *error)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element && error)
        *error = QStringLiteral("the PipeWire source cannot be built (%1 is missing; is "
                                "gstreamer1.0-pipewire installed?).")
                     .arg(QString::fromLatin1(factory));
    return element;
}

} // namespace

namespace PipeWireSource {

GstElement *make(int fd, quint32 nodeID, QString *error)
{
    GstUtil::ensureInitialized();
    GstElement *source = ::make("pipewiresrc", "pipewire", error);
    GstElement *convert = ::make("videoconvert", nullptr, error);
    GstElement *scale = ::make("videoscale", nullptr, error);
    GstElement *size = ::make("capsfilter", "size", error);
    GstElement *frames = ::make("appsink", "frames", error);
    GstElement *out = ::make("appsrc", "paced", error);
    GstElement *all[] = { source, convert, scale, size, frames, out };
    if (std::any_of(std::begin(all), std::end(all), [](GstElement *e) { return !e; })) {
        for (GstElement *e : all) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        return nullptr;
    }

    // The session manager links a stream only to a node of its own media type.
    GstStructure *properties = gst_structure_new("properties", "media.type", G_TYPE_STRING, "Video",
        "media.category", G_TYPE_STRING, "Capture", "media.role", G_TYPE_STRING, "Screen", nullptr);
    const QByteArray path = QByteArray::number(nodeID);
    g_object_set(
        source, "fd", fd, "path", path.constData(), "stream-properties", properties, nullptr);
    gst_structure_free(properties);
    g_object_set(scale, "add-borders", TRUE, nullptr);
    GstCaps *bgrx = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(size, "caps", bgrx, nullptr);
    gst_caps_unref(bgrx);
    // Only the latest picture matters; the stream is read as fast as it comes.
    g_object_set(frames, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    // The movie's end is the end of the paced frames: the reading side is no sink of the bin's,
    // so the recording does not wait for it to finish.
    GST_OBJECT_FLAG_UNSET(frames, GST_ELEMENT_FLAG_SINK);
    g_object_set(out, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE,
        "max-buffers", guint64(2), "leaky-type", 2 /* downstream: the oldest go */, nullptr);

    GstElement *bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), source, convert, scale, size, frames, out, nullptr);
    if (!gst_element_link_many(source, convert, scale, size, frames, nullptr)) {
        if (error)
            *error = QStringLiteral("the PipeWire source cannot be built.");
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    GstPad *outPad = gst_element_get_static_pad(out, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", outPad));
    gst_object_unref(outPad);

    auto pacer = std::make_shared<Pacer>();
    pacer->out = GST_APP_SRC(gst_object_ref(out));
    pacer->sizeFilter = size;
    // Ends the steps with the bin.
    g_object_set_data_full(G_OBJECT(bin), "kestova-pacer", new SharedPacer(pacer), [](gpointer p) {
        auto *shared = static_cast<SharedPacer *>(p);
        {
            std::lock_guard lock((*shared)->mutex);
            (*shared)->stopped = true;
            if ((*shared)->tick)
                gst_clock_id_unschedule((*shared)->tick);
        }
        delete shared;
    });

    // The first caps fix the size. A size change downstream asks upstream to renegotiate;
    // pipewiresrc would do it by disconnecting from the stream and connecting again (the
    // stream pauses, and the back end loses what it sends meanwhile), so the request stops here.
    GstPad *sourcePad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(
        sourcePad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer user) -> GstPadProbeReturn {
            fixSize(*static_cast<SharedPacer *>(user), GST_PAD_PROBE_INFO_EVENT(info));
            return GST_PAD_PROBE_OK;
        },
        new SharedPacer(pacer), [](gpointer p) { delete static_cast<SharedPacer *>(p); });
    gst_object_unref(sourcePad);
    GstPad *convertPad = gst_element_get_static_pad(convert, "sink");
    gst_pad_add_probe(
        convertPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer) -> GstPadProbeReturn {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE
                ? GST_PAD_PROBE_DROP
                : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_object_unref(convertPad);

    GstAppSinkCallbacks sinkCallbacks {};
    sinkCallbacks.new_sample = [](GstAppSink *sink, gpointer user) -> GstFlowReturn {
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        Pacer *pacer = static_cast<SharedPacer *>(user)->get();
        {
            std::lock_guard lock(pacer->mutex);
            gst_buffer_replace(&pacer->latest, gst_sample_get_buffer(sample));
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(frames), &sinkCallbacks, new SharedPacer(pacer),
        [](gpointer p) { delete static_cast<SharedPacer *>(p); });

    GstAppSrcCallbacks sourceCallbacks {};
    sourceCallbacks.need_data = [](GstAppSrc *, guint, gpointer user) {
        const SharedPacer pacer = static_cast<WeakPacer *>(user)->lock();
        if (!pacer)
            return;
        std::lock_guard lock(pacer->mutex);
        pacer->asked = true;
        startTicking(pacer);
    };
    gst_app_src_set_callbacks(GST_APP_SRC(out), &sourceCallbacks, new WeakPacer(pacer),
        [](gpointer p) { delete static_cast<WeakPacer *>(p); });
    return bin;
}

} // namespace PipeWireSource
