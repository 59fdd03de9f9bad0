/*
 * Feeds blocks of float samples into a GStreamer pipeline, stamping each with the time at which it
 * is to be heard. play() advances m_next by the length of each block, so blocks join without a
 * gap, and finish() marks the end of the stream. The pipeline's messages come back through the bus
 * forwarder to onMessage(), which closes the pipeline and emits the outcome. A null m_pipeline
 * means closed or never opened, and play(), finish() and stop() then do nothing.
 */
#include "pcmplayback.h"

#include "gstutil.h"

#include <gst/app/gstappsrc.h>

#include <cstring>

namespace {

// Samples that start sooner than this after the present would reach the sink too late: it
// would drop what is already due rather than play it.
constexpr GstClockTime lateMargin = 250 * GST_MSECOND;

} // namespace

PcmPlayback::PcmPlayback(int sampleRate, QObject *parent)
    : QObject(parent)
    , m_sampleRate(sampleRate)
{
    // Failures in the constructor are reported through the event loop, because nobody can have
    // connected to failed() yet.
    if (!GstUtil::ensureInitialized()) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT failed(QStringLiteral("GStreamer could not be initialised.")); },
            Qt::QueuedConnection);
        return;
    }
    // The caps must match what play() pushes: mono 32-bit floats at m_sampleRate. The time format
    // makes the sink follow the buffers' timestamps, and max-bytes=0 lifts the limit on queued
    // audio.
    const QString description
        = QStringLiteral("appsrc name=voice format=time max-bytes=0 "
                         "caps=audio/x-raw,format=F32LE,rate=%1,channels=1,layout=interleaved "
                         "! audioconvert ! audioresample ! pulsesink client-name=Kestova")
              .arg(sampleRate);
    GError *error = nullptr;
    m_pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The text is copied first, since clearing the error frees it.
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    if (m_pipeline)
        m_source = gst_bin_get_by_name(GST_BIN(m_pipeline), "voice");
    if (!m_pipeline || !m_source) {
        if (m_pipeline)
            gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                Q_EMIT failed(QStringLiteral("The sound output could not be set up: %1").arg(why));
            },
            Qt::QueuedConnection);
        return;
    }
    m_bus = std::make_unique<GstUtil::BusForwarder>(
        m_pipeline, this, [this](GstMessage *message) { onMessage(message); });
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The sink has posted the reason on the bus.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // If stop() or a bus error has closed the pipeline before this runs, no second
                // report is made.
                if (m_pipeline)
                    Q_EMIT failed(QStringLiteral("The sound server could not be reached."));
                stop();
            },
            Qt::QueuedConnection);
    }
}

PcmPlayback::~PcmPlayback()
{
    stop();
}

void PcmPlayback::play(const std::vector<float> &samples)
{
    if (!m_pipeline || m_finished || samples.empty())
        return;
    // Once playing, the present running time tells how much of the queued audio is left.
    if (GstClock *clock = gst_element_get_clock(m_pipeline)) {
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(m_pipeline);
        gst_object_unref(clock);
        // With now at 2.0 s and m_next at 2.1 s, the block moves to 2.25 s, a pause of 0.15 s. The
        // first block has m_next at 0 and keeps that timestamp.
        if (m_next > 0 && m_next < now + lateMargin)
            m_next = now + lateMargin;
    }
    const gsize bytes = samples.size() * sizeof(float);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples.data(), bytes);
    // At 22050 Hz, 11025 samples last 500000000 ns. The scaling function avoids overflow in the
    // multiplication.
    const GstClockTime duration
        = gst_util_uint64_scale(samples.size(), GST_SECOND, guint64(m_sampleRate));
    GST_BUFFER_PTS(buffer) = m_next;
    GST_BUFFER_DURATION(buffer) = duration;
    m_next += duration;
    // The push takes over the buffer's reference, so it is not released here.
    gst_app_src_push_buffer(GST_APP_SRC(m_source), buffer);
}

void PcmPlayback::finish()
{
    if (!m_pipeline || m_finished)
        return;
    // Never reset, so one object serves a single stream.
    m_finished = true;
    gst_app_src_end_of_stream(GST_APP_SRC(m_source));
}

void PcmPlayback::stop()
{
    if (!m_pipeline)
        return;
    // The forwarder goes first, so that closing brings no more reports. GStreamer wants an element
    // in the NULL state before its last reference is dropped.
    m_bus.reset();
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_source);
    gst_object_unref(m_pipeline);
    m_source = nullptr;
    m_pipeline = nullptr;
}

std::vector<float> PcmPlayback::silence(double seconds) const
{
    // Half a second at 22050 Hz is 11025 zeros; a negative time gives an empty vector, which
    // play() ignores.
    return std::vector<float>(std::size_t(std::max(0.0, seconds) * m_sampleRate), 0.0f);
}

void PcmPlayback::onMessage(GstMessage *message)
{
    if (!m_pipeline)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        stop();
        Q_EMIT drained();
        break;
    case GST_MESSAGE_ERROR: {
        // The text is taken before stop() dismantles the pipeline, and the signal goes out last,
        // when the playback is already closed.
        const QString text = GstUtil::messageText(message);
        stop();
        Q_EMIT failed(text.isEmpty() ? QStringLiteral("The sound could not be played.") : text);
        break;
    }
    default:
        break;
    }
}
