/*
 * Wraps a source description in a GStreamer pipeline that ends in an app sink, and hands its audio
 * over as blocks of 16-bit samples. The constructor builds the pipeline and puts a probe on the
 * sink's pad, start() sets it playing, and pull() then takes one buffer per call. Failures reach
 * the bus, from which start() and pull() fetch them through takeError(). The first pull also notes
 * when its buffer was captured and whether the source is live; captureStart() chooses from that
 * between the buffer's stamp and the bound that the probe lowers on the streaming thread.
 */
#include "microphonepipeline.h"

#include "captureerror.h"
#include "gstutil.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstring>
#include <limits>

namespace {

const char *const sinkName = "kestova_speech_sink";
const char *const fileSourceName = "kestova_file_source";

qint64 steadyNanoseconds(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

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

// When the buffers reach the sink, as the earliest moment the stream's first sample can have been
// captured: each buffer's arrival less the length of all audio up to its end.
struct MicrophonePipeline::Arrivals
{
    // Larger than any real bound, so the first buffer's bound replaces it and captureStart() can
    // tell that none has been taken.
    static constexpr qint64 none = std::numeric_limits<qint64>::max();

    std::atomic<qint64> earliestStart { none }; // steady nanoseconds
    qint64 samples = 0; // so far, counted on the streaming thread only

    // Runs on the streaming thread as a buffer reaches the sink, before pull() can take it, so a
    // slow reader does not distort the measurement.
    static GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<Arrivals *>(data);
        const qint64 now = steadyNanoseconds(std::chrono::steady_clock::now());
        if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info))
            self->samples += qint64(gst_buffer_get_size(buffer) / sizeof(std::int16_t));
        // Multiplying before dividing keeps the fraction of a second. With buffers of 1600
        // samples, the third brings samples to 4800, or 300 ms; arriving at 1350 ms it gives a
        // bound of 1050 ms. If the fourth arrives at 1430 ms, its bound of 1030 ms is earlier and
        // replaces it.
        const qint64 bound = now - self->samples * 1'000'000'000 / sampleRate;
        // This thread is the one writer, so a load and a store need no exchange loop. Relaxed
        // order will do because the value announces no other data.
        if (bound < self->earliestStart.load(std::memory_order_relaxed))
            self->earliestStart.store(bound, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
    }
};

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

// The destructor does not run for an object whose constructor throws, so each failure after
// m_pipeline is set calls release() before throwing.
MicrophonePipeline::MicrophonePipeline(const QString &sourceDescription, const QString &fileLocation)
{
    ensureGstInitialized();
    // The arg() calls apply to the appended literal alone, so a percent sign in the source
    // description stays as it is. With max-buffers=0 and drop=false the sink queues without limit
    // while the reader is slow.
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
    // Parsing can report an error and still return a partly built pipeline, so both are tested and
    // both released.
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
    m_arrivals = std::make_unique<Arrivals>();
    GstPad *pad = gst_element_get_static_pad(m_sink, "sink");
    if (pad) {
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER, &Arrivals::onBuffer, m_arrivals.get(), nullptr);
        gst_object_unref(pad);
    }
}

MicrophonePipeline::~MicrophonePipeline()
{
    // Has to happen before the members are destroyed: the NULL state ends the streaming, which
    // writes to m_arrivals through the probe's bare pointer.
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
        // Read before the change to NULL, as a pipeline by default flushes its bus on the way
        // there and the reason would be lost.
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
    // Base time plus running time is the stamp as a clock reading. With a base of 100.0 s, a
    // running time of 2.0 s and the clock at 102.3 s, the buffer was captured 0.3 s ago. The
    // subtraction is unsigned; the signed cast makes a stamp in the future come out negative.
    const GstClockTime captured = gst_element_get_base_time(m_pipeline) + running;
    const auto ago = std::chrono::nanoseconds(GstClockTimeDiff(clockNow - captured));
    // A stamp in the future (a source running ahead of the clock) counts as now.
    return ago.count() > 0
        ? now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(ago)
        : now;
}

bool MicrophonePipeline::isLive() const
{
    // Asked upstream of the sink: the pipeline's own answer says what the sink makes of it, and
    // a sink that does not synchronise calls everything not live.
    GstPad *pad = gst_element_get_static_pad(m_sink, "sink");
    if (!pad)
        return false;
    GstQuery *query = gst_query_new_latency();
    gboolean live = FALSE;
    // An unanswered query leaves live at FALSE, and captureStart() then relies on the stamp.
    if (gst_pad_peer_query(pad, query))
        gst_query_parse_latency(query, &live, nullptr, nullptr);
    gst_query_unref(query);
    gst_object_unref(pad);
    return live;
}

// pull() writes the plain fields read here, so call this on the pulling thread or while no pull()
// runs.
std::optional<std::chrono::steady_clock::time_point> MicrophonePipeline::captureStart() const
{
    if (!m_pulledAny)
        return std::nullopt;
    if (m_live) {
        const qint64 earliest = m_arrivals->earliestStart.load(std::memory_order_relaxed);
        if (earliest != Arrivals::none)
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::nanoseconds(earliest)));
    }
    return m_stampedStart;
}

// The timeout must not be negative, as it is cast to an unsigned clock time. A pending error is
// returned ahead of buffers still queued in the sink.
MicrophonePipeline::Pull MicrophonePipeline::pull(
    std::vector<std::int16_t> &samples, std::chrono::milliseconds timeout, QString *error)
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
    if (!m_pulledAny) {
        m_pulledAny = true;
        m_stampedStart = captureMoment(sample);
        m_live = isLive();
    }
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

// Gives a fallback sentence for an error without text, since callers take an empty result to mean
// that there was no error. The pop does not wait, and it discards messages of other kinds that lie
// ahead of the error.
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
