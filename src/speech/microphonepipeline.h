#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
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
    // Waits up to timeout for the next buffer and replaces samples with its contents; with
    // Samples, *capturedAt (when given) is the moment the buffer's first sample was captured on
    // the steady clock, from its time stamp. On Error, *error holds the description.
    Pull pull(std::vector<std::int16_t> &samples, std::chrono::milliseconds timeout, QString *error,
        std::chrono::steady_clock::time_point *capturedAt = nullptr);

private:
    QString takeError();
    std::chrono::steady_clock::time_point captureMoment(GstSample *sample) const;
    void release();

    GstElement *m_pipeline = nullptr;
    GstElement *m_sink = nullptr;
    GstBus *m_bus = nullptr;
};
