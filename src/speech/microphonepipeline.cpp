#include "microphonepipeline.h"

#include "captureerror.h"
#include "gstutil.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QFile>

#include <cstring>

namespace {

const char *const sinkName = "kestova_speech_sink";
const char *const fileSourceName = "kestova_file_source";

void ensureGstInitialized()
{
    if (!GstUtil::ensureInitialized())
        throw CaptureError(QStringLiteral("GStreamer could not be initialised."));
}

QString errorText(GError *error)
{
    return error && error->message ? QString::fromUtf8(error->message).trimmed() : QString();
}

} // namespace

QString MicrophonePipeline::sourceDescription(const QString &configured)
{
    if (!configured.trimmed().isEmpty())
        return configured.trimmed();
    return GstUtil::sourceFromEnvironment("KESTOVA_MIC_SOURCE")
        .value_or(QStringLiteral("pulsesrc client-name=Kestova"));
}

QString MicrophonePipeline::fileSourceDescription()
{
    return QStringLiteral("filesrc name=%1 ! decodebin").arg(QLatin1String(fileSourceName));
}

MicrophonePipeline::MicrophonePipeline(const QString &sourceDescription, const QString &fileLocation)
{
    ensureGstInitialized();
    const QString description = sourceDescription
        // Sound servers hand out 10 ms buffers: recognisers cost less per call on 100 ms ones.
        + QStringLiteral(" ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%1,"
                         "channels=1,layout=interleaved ! audiobuffersplit "
                         "output-buffer-duration=1/10 ! appsink name=%2 sync=false max-buffers=0 "
                         "drop=false enable-last-sample=false")
              .arg(sampleRate)
              .arg(QString::fromLatin1(sinkName));
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error || !pipeline) {
        const QString text = errorText(error);
        if (error)
            g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw CaptureError(QStringLiteral("The microphone source could not be set up: %1")
                               .arg(text.isEmpty() ? sourceDescription : text));
    }
    m_pipeline = pipeline;
    m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline), sinkName);
    m_bus = gst_element_get_bus(m_pipeline);
    if (!m_sink || !m_bus) {
        release();
        throw CaptureError(QStringLiteral("The microphone source could not be set up."));
    }
    if (!fileLocation.isEmpty()) {
        GstElement *file = gst_bin_get_by_name(GST_BIN(m_pipeline), fileSourceName);
        if (!file) {
            release();
            throw CaptureError(QStringLiteral("The sound file source could not be set up."));
        }
        g_object_set(file, "location", QFile::encodeName(fileLocation).constData(), nullptr);
        gst_object_unref(file);
    }
}

MicrophonePipeline::~MicrophonePipeline()
{
    release();
}

void MicrophonePipeline::release()
{
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    if (m_bus)
        gst_object_unref(m_bus);
    if (m_sink)
        gst_object_unref(m_sink);
    if (m_pipeline)
        gst_object_unref(m_pipeline);
    m_bus = nullptr;
    m_sink = nullptr;
    m_pipeline = nullptr;
}

void MicrophonePipeline::start()
{
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const QString text = takeError();
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        throw CaptureError(
            text.isEmpty() ? QStringLiteral("The microphone could not be started.") : text);
    }
}

void MicrophonePipeline::stop()
{
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
}

std::chrono::steady_clock::time_point MicrophonePipeline::captureMoment(GstSample *sample) const
{
    // The sound server may deliver the first samples long after the pipeline started playing:
    // the buffer's time stamp says when they were captured. It is running time of the pipeline's
    // clock; that clock and the steady clock are read together to carry it over.
    const auto now = std::chrono::steady_clock::now();
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    const GstSegment *segment = gst_sample_get_segment(sample);
    if (!buffer || !segment || !GST_BUFFER_PTS_IS_VALID(buffer))
        return now;
    const GstClockTime running
        = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    GstClock *clock = gst_element_get_clock(m_pipeline);
    if (!clock || !GST_CLOCK_TIME_IS_VALID(running)) {
        if (clock)
            gst_object_unref(clock);
        return now;
    }
    const GstClockTime clockNow = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime captured = gst_element_get_base_time(m_pipeline) + running;
    const auto ago = std::chrono::nanoseconds(GstClockTimeDiff(clockNow - captured));
    // A stamp in the future (a source running ahead of the clock) counts as now.
    return ago.count() > 0
        ? now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(ago)
        : now;
}

MicrophonePipeline::Pull MicrophonePipeline::pull(std::vector<std::int16_t> &samples,
    std::chrono::milliseconds timeout, QString *error,
    std::chrono::steady_clock::time_point *capturedAt)
{
    samples.clear();
    if (const QString text = takeError(); !text.isEmpty()) {
        if (error)
            *error = text;
        return Pull::Error;
    }
    GstSample *sample = gst_app_sink_try_pull_sample(
        GST_APP_SINK(m_sink), GstClockTime(timeout.count()) * GST_MSECOND);
    if (!sample) {
        // A failing element posts its error and then sends end-of-stream: the error comes first.
        if (const QString text = takeError(); !text.isEmpty()) {
            if (error)
                *error = text;
            return Pull::Error;
        }
        return gst_app_sink_is_eos(GST_APP_SINK(m_sink)) ? Pull::EndOfStream : Pull::Timeout;
    }
    if (capturedAt)
        *capturedAt = captureMoment(sample);
    if (GstBuffer *buffer = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            samples.resize(map.size / sizeof(std::int16_t));
            std::memcpy(samples.data(), map.data, samples.size() * sizeof(std::int16_t));
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_sample_unref(sample);
    return Pull::Samples;
}

QString MicrophonePipeline::takeError()
{
    GstMessage *message = gst_bus_pop_filtered(m_bus, GST_MESSAGE_ERROR);
    if (!message)
        return {};
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = errorText(error);
    if (error)
        g_error_free(error);
    g_free(debug);
    gst_message_unref(message);
    return text.isEmpty() ? QStringLiteral("The audio source failed.") : text;
}
