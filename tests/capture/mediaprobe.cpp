/*
 * Inspects recorded files with GStreamer so that tests can check them. probe reads container,
 * codecs, size and duration without keeping any media data, while decode and decodeSound run a
 * full decoding pipeline and pull its output from an appsink. Both decoders hand their pipeline
 * and sink to finish, which collects an error and releases them. Failures are returned as text in
 * the result's error field, not thrown.
 */
#include "mediaprobe.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <QFile>
#include <QUrl>

namespace {

// Stops a decoding pipeline; returns its first error, if any.
QString finish(GstElement *pipeline, GstElement *sink)
{
    QString text;
    GstBus *bus = gst_element_get_bus(pipeline);
    // Takes an error that is already on the bus, without waiting. This has to happen before the
    // change to NULL, which flushes the pipeline's bus.
    if (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError *e = nullptr;
        gst_message_parse_error(m, &e, nullptr);
        text = QString::fromUtf8(e ? e->message : "error");
        g_clear_error(&e);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    // GStreamer requires an element to be in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Drops the reference the caller got from gst_bin_get_by_name; neither pointer may be used
    // after this call.
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return text;
}

} // namespace

namespace MediaProbe {

Info probe(const QString &path)
{
    // Repeated calls do nothing, so each entry point can make its own.
    gst_init(nullptr, nullptr);
    Info info;
    GError *error = nullptr;
    // The discoverer gives up on a file after 10 seconds.
    GstDiscoverer *discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        info.error = QString::fromUtf8(error ? error->message : "no discoverer");
        g_clear_error(&error);
        return info;
    }
    // Encoding turns a space in the path into %20, which a valid URI needs.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo *found = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    // An info object can come back even when discovery failed, for instance on a timeout, so its
    // result is checked too. The error may then be null, hence the fallback text.
    if (!found || gst_discoverer_info_get_result(found) != GST_DISCOVERER_OK) {
        info.error = QString::fromUtf8(error ? error->message : "not discovered");
        g_clear_error(&error);
        if (found)
            gst_discoverer_info_unref(found);
        gst_object_unref(discoverer);
        return info;
    }
    // GStreamer counts in nanoseconds: 2500000000 becomes 2.5 seconds.
    info.duration = double(gst_discoverer_info_get_duration(found)) / GST_SECOND;
    // Returns the media type of a stream's first caps structure, or the empty text without caps.
    // The structure belongs to the caps released here, so a caller who wants its fields gets a
    // copy and must free it.
    auto capsName = [](GstDiscovererStreamInfo *stream, GstStructure **structureOut) {
        GstCaps *caps = gst_discoverer_stream_info_get_caps(stream);
        QString name;
        if (caps && gst_caps_get_size(caps) > 0) {
            GstStructure *s = gst_caps_get_structure(caps, 0);
            name = QString::fromUtf8(gst_structure_get_name(s));
            if (structureOut)
                *structureOut = gst_structure_copy(s);
        }
        if (caps)
            gst_caps_unref(caps);
        return name;
    };
    GstDiscovererStreamInfo *top = gst_discoverer_info_get_stream_info(found);
    if (top) {
        info.container = capsName(top, nullptr);
        gst_discoverer_stream_info_unref(top);
    }
    GList *videos = gst_discoverer_info_get_video_streams(found);
    if (videos) {
        // Only the first video stream is described; the same goes for audio below.
        auto *video = static_cast<GstDiscovererVideoInfo *>(videos->data);
        GstStructure *s = nullptr;
        info.videoCodec = capsName(GST_DISCOVERER_STREAM_INFO(video), &s);
        if (s) {
            if (const gchar *profile = gst_structure_get_string(s, "profile"))
                info.videoProfile = QString::fromUtf8(profile);
            gst_structure_free(s);
        }
        info.width = int(gst_discoverer_video_info_get_width(video));
        info.height = int(gst_discoverer_video_info_get_height(video));
    }
    gst_discoverer_stream_info_list_free(videos);
    GList *audios = gst_discoverer_info_get_audio_streams(found);
    if (audios) {
        GstStructure *s = nullptr;
        info.audioCodec = capsName(GST_DISCOVERER_STREAM_INFO(audios->data), &s);
        if (s) {
            // AAC and MP3 share the caps name audio/mpeg, and this field tells them apart: 4 for
            // AAC, 1 for MP3.
            gst_structure_get_int(s, "mpegversion", &info.audioMpegVersion);
            gst_structure_free(s);
        }
    }
    gst_discoverer_stream_info_list_free(audios);
    gst_discoverer_info_unref(found);
    gst_object_unref(discoverer);
    return info;
}

// Decodes the whole video track, counting frames and noting the brightness of each one it can map,
// and keeps the first mapped frame at or after frameAt seconds.
Decoded decode(const QString &path, double frameAt)
{
    gst_init(nullptr, nullptr);
    Decoded decoded;
    GError *error = nullptr;
    // sync=false decodes as fast as possible instead of at playing speed, and max-buffers makes
    // the decoder wait once four frames are queued, which bounds memory.
    GstElement *pipeline
        = gst_parse_launch("filesrc name=src ! qtdemux name=demux demux.video_0 ! queue ! h264parse"
                           " ! avdec_h264 ! videoconvert ! video/x-raw,format=BGRx"
                           " ! appsink name=sink sync=false max-buffers=4",
            &error);
    if (!pipeline) {
        decoded.error = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return decoded;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // Set while the pipeline is still stopped, because filesrc does not accept a new location once
    // it runs.
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(src);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (true) {
        // Null means the stream has ended or no frame came for 5 seconds, so a stalled pipeline
        // cannot hang the test.
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        if (!sample)
            break;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        // A frame without a timestamp gets -1: it is counted, but cannot raise lastTimestamp above
        // a real time.
        const double t
            = GST_BUFFER_PTS_IS_VALID(buffer) ? double(GST_BUFFER_PTS(buffer)) / GST_SECOND : -1;
        ++decoded.frames;
        decoded.lastTimestamp = std::max(decoded.lastTimestamp, t);
        GstVideoInfo vi;
        GstMapInfo map;
        if (gst_video_info_from_caps(&vi, gst_sample_get_caps(sample))
            && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The image only wraps the mapped buffer, using the buffer's own row stride. The kept
            // frame therefore has to be a deep copy, made before the unmap.
            const QImage image(map.data, GST_VIDEO_INFO_WIDTH(&vi), GST_VIDEO_INFO_HEIGHT(&vi),
                GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0), QImage::Format_RGB32);
            if (decoded.frame.isNull() && t >= frameAt)
                decoded.frame = image.copy();
            double sum = 0;
            int n = 0;
            // Averages the grey value of every eighth pixel in both directions: a 640 by 480 frame
            // gives 80 * 60 = 4800 samples.
            for (int y = 0; y < image.height(); y += 8) {
                for (int x = 0; x < image.width(); x += 8, ++n)
                    sum += qGray(image.pixel(x, y));
            }
            decoded.brightness.append(QPointF(t, n ? sum / n : 0));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    decoded.error = finish(pipeline, sink);
    return decoded;
}

// Decodes the audio track to one channel of floats and appends them all in order, without filling
// gaps between buffers.
Sound decodeSound(const QString &path)
{
    gst_init(nullptr, nullptr);
    Sound sound;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        "filesrc name=src ! qtdemux name=demux demux.audio_0 ! queue ! aacparse ! avdec_aac"
        " ! audioconvert ! audio/x-raw,format=F32LE,channels=1,layout=interleaved"
        " ! appsink name=sink sync=false max-buffers=16",
        &error);
    if (!pipeline) {
        sound.error = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return sound;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(src);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstStructure *s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(s, "rate", &sound.rate);
        // A negative start means not set yet, so only the first valid timestamp is kept.
        if (sound.start < 0 && GST_BUFFER_PTS_IS_VALID(buffer))
            sound.start = double(GST_BUFFER_PTS(buffer)) / GST_SECOND;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto *data = reinterpret_cast<const float *>(map.data);
            // With one channel each float is one sample, so a buffer of 4096 bytes adds 1024.
            for (gsize i = 0; i < map.size / sizeof(float); ++i)
                sound.samples.append(data[i]);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    sound.error = finish(pipeline, sink);
    return sound;
}

} // namespace MediaProbe
