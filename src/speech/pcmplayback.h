#pragma once

#include <QObject>
#include <QString>

#include <gst/gst.h>

#include <memory>
#include <vector>

namespace GstUtil {
class BusForwarder;
}

// Plays mono audio through the sound server as it comes, piece after piece: GStreamer's appsrc
// into pulsesink. Reports on the thread it was made on once everything given has been heard,
// or that it cannot play (no sound server, for one).
class PcmPlayback : public QObject
{
    Q_OBJECT

public:
    // Opens the sound server's stream at once: failed() follows soon when it cannot be opened.
    explicit PcmPlayback(int sampleRate, QObject *parent = nullptr);
    // Silent at once.
    ~PcmPlayback() override;

    // Queues samples (-1 to 1) to play after those given before. When they come too late to
    // follow on without a break, they follow after a short pause rather than lose their start.
    void play(const std::vector<float> &samples);
    // Nothing more will come: drained() follows once all of it has been heard.
    void finish();
    // Silent at once; nothing is reported after it.
    void stop();

    // A pause of `seconds` of silence, at this playback's sample rate.
    std::vector<float> silence(double seconds) const;

Q_SIGNALS:
    void drained();
    void failed(const QString &message);

private:
    void onMessage(GstMessage *message);

    int m_sampleRate;
    GstElement *m_pipeline = nullptr;
    GstElement *m_source = nullptr;
    std::unique_ptr<GstUtil::BusForwarder> m_bus;
    GstClockTime m_next = 0; // running time at which the next samples start
    bool m_finished = false;
};
