#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstSample GstSample;

// The microphone branch of speech recognition: a GStreamer source converted to 16 kHz mono
// signed 16-bit samples and read from an app sink. Made and started on one thread; pull() may
// then run on another, one thread at a time.
class MicrophonePipeline
{
public:
    static constexpr int sampleRate = 16000;

    // The source to use: configured when it is not blank, else the launch description in the
    // environment variable KESTOVA_MIC_SOURCE (for example "filesrc location=talk.wav !
    // wavparse"), else the sound server's default source.
    static QString sourceDescription(const QString &configured = {});

    // A sound file of any format GStreamer decodes as the source; its path is set on the file
    // element after the description is parsed, so no file name can change the pipeline.
    static QString fileSourceDescription();

    // Builds the pipeline; throws CaptureError when the description does not make one.
    // fileLocation is the file of fileSourceDescription(), when that is the source.
    explicit MicrophonePipeline(const QString &sourceDescription, const QString &fileLocation = {});
    ~MicrophonePipeline();
    MicrophonePipeline(const MicrophonePipeline &) = delete;
    MicrophonePipeline &operator=(const MicrophonePipeline &) = delete;

    // Sets the pipeline playing; throws CaptureError with GStreamer's description on failure.
    void start();
    // Stops the pipeline and releases the source.
    void stop();

    enum class Pull { Samples, Timeout, EndOfStream, Error };
    // Waits up to timeout for the next buffer and replaces samples with its contents. On Error,
    // *error holds the description.
    Pull pull(
        std::vector<std::int16_t> &samples, std::chrono::milliseconds timeout, QString *error);

    // The moment on the steady clock that the first sample pulled was captured, as well as the
    // buffers pulled so far tell it; none before the first. For a file or another source that is
    // not live, the first buffer's time stamp. A live source (the sound server) may deliver its
    // first samples a second or more after the start, and then stamp them up to half a second
    // before they were captured; but no buffer arrives before its last sample was captured, so
    // each arrival bounds the start from above, and the earliest bound is taken: it settles
    // within the first buffers that arrive without delay.
    std::optional<std::chrono::steady_clock::time_point> captureStart() const;

private:
    struct Arrivals;

    QString takeError();
    std::chrono::steady_clock::time_point captureMoment(GstSample *sample) const;
    bool isLive() const;
    void release();

    GstElement *m_pipeline = nullptr;
    GstElement *m_sink = nullptr;
    GstBus *m_bus = nullptr;
    std::unique_ptr<Arrivals> m_arrivals; // written by the streaming thread
    bool m_pulledAny = false;
    bool m_live = false;
    std::chrono::steady_clock::time_point m_stampedStart;
};
