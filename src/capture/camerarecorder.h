#pragma once

#include "cameradevice.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QPainter;
class SerialQueue;
typedef struct _GstMessage GstMessage;

// The one camera-and-microphone capture session of the application. The session feeds the
// camera previews (frames as QImage, see paintPreview()) and, while a viva runs, records the camera
// with the microphone sound into a QuickTime movie (H.264 High profile and AAC). Once started the
// session is never stopped; ending a viva stops only the recording.
//
// The environment variables KESTOVA_CAMERA_SOURCE and KESTOVA_MIC_SOURCE may hold a GStreamer
// source description (e.g. "videotestsrc is-live=true") that replaces the discovered camera or
// microphone.
//
// Public operations and notify signals belong to the thread that made the object (the main
// thread); the pipeline work runs on a serial queue of its own.
class CameraRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QList<CameraDevice> cameras READ cameras NOTIFY camerasChanged)
    Q_PROPERTY(QString selectedCameraID READ selectedCameraID WRITE setSelectedCameraID NOTIFY
            selectedCameraIDChanged)

public:
    // Moments are on the application's one monotonic clock.
    using Clock = std::chrono::steady_clock;

    struct Timing
    {
        // How long the controller lets a newly started session settle before recording.
        std::chrono::milliseconds sessionSettle { 800 };
        // How long startRecording() waits for a start() in progress, and then for the first
        // recorded data to reach the file.
        std::chrono::milliseconds startLimit { 5000 };
        // How long stopRecording() waits for the movie to be finished before it gives up and
        // keeps what was written.
        std::chrono::milliseconds stopLimit { 5000 };
    };

    struct Access
    {
        bool camera = false;
        bool mic = false;
        bool operator==(const Access &) const = default;
    };

    static constexpr const char *cameraSourceVariable = "KESTOVA_CAMERA_SOURCE";
    static constexpr const char *micSourceVariable = "KESTOVA_MIC_SOURCE";
    // The id under which a KESTOVA_CAMERA_SOURCE replacement is listed.
    static constexpr const char *sourceOverrideID = "KESTOVA_CAMERA_SOURCE";

    explicit CameraRecorder(QObject *parent = nullptr);
    ~CameraRecorder() override;

    bool isRunning() const { return m_isRunning; }
    bool isRecording() const { return m_isRecording; }
    // The last failure ("No camera available.", "Camera recording: ..."); empty when none. A
    // recording that starts clears the failure of an earlier recording, nothing else.
    QString lastError() const { return m_lastError; }
    QList<CameraDevice> cameras() const { return m_cameras; }
    // The chosen camera; the empty text means the default (first) camera.
    QString selectedCameraID() const { return m_selectedCameraID; }
    void setSelectedCameraID(const QString &id);

    Timing timing() const { return m_timing; }
    void setTiming(const Timing &timing) { m_timing = timing; }

    // Lists the cameras (on a thread of its own) and settles the selection. Until then only a
    // KESTOVA_CAMERA_SOURCE replacement is listed.
    QCoro::Task<> refreshDevices();

    // Returns at once; (re)builds the session's inputs with the selected camera and the default
    // microphone and starts it on the serial queue, then publishes isRunning. While a recording
    // runs the rebuild waits until it has stopped.
    void start();

    // Linux asks no permission: access is granted when a camera (or a microphone) exists.
    static QCoro::Task<Access> requestAccess();

    // Starts recording into the movie at path. Waits (within Timing::startLimit) for a start() in
    // progress. Once the first recorded data has reached the file, returns the moment the movie's
    // time zero stands for (picture and sound both begin there), or nothing when no recording
    // started: the session is not running, a recording is already under way, or the
    // recording failed (lastError says why; an empty file left by the failure is removed).
    QCoro::Task<std::optional<Clock::time_point>> startRecording(QString path);

    // Returns at once when not recording; otherwise when the movie is finished, or after
    // Timing::stopLimit, keeping what was written. Never fails.
    QCoro::Task<> stopRecording();

    // The latest preview frame as the camera sees it (not mirrored); null before the first
    // frame. Thread-safe.
    QImage latestFrame() const;

    // How large the previews are shown: the largest size, in device pixels, that a visible
    // preview draws frames at, or an empty size while none is shown. Preview frames are made only
    // while one is shown, scaled down (never up) to cover that size, and at most previewRate a
    // second; the recording is not touched by any of this.
    void setPreviewSize(QSize size);
    QSize previewSize() const { return m_previewSize; }
    static constexpr int previewRate = 15;

    // Draws a preview frame into target as a camera preview shows it: mirrored, so the student
    // sees themselves as in a mirror, and filling target without bars (cropped, centred).
    static void paintPreview(QPainter &painter, const QImage &frame, const QRect &target);

    // The part of a frame of size frame that fills a view of size view without bars, centred.
    static QRect aspectFillSource(QSize frame, QSize view);

Q_SIGNALS:
    void isRunningChanged(bool isRunning);
    void isRecordingChanged(bool isRecording);
    void lastErrorChanged(const QString &lastError);
    void camerasChanged();
    void selectedCameraIDChanged(const QString &id);
    // A new preview frame. Frames that arrive faster than they are taken are dropped.
    void previewFrameChanged(const QImage &frame);

private:
    struct Gst;
    struct FrameStore;
    struct Waits;
    struct StartResult;
    struct StartOutcome;

    void setCameras(const QList<CameraDevice> &cameras);
    // Jobs of the serial queue.
    StartResult gstStart(const QString &selected, quint64 sessionId);
    QString gstAddBranch(quint64 branchId, const QString &path);
    void gstSendEndOfStream(quint64 branchId);
    void gstRemoveBranch(quint64 branchId);

    void setRunning(bool running);
    void setRecording(bool recording);
    void setLastError(const QString &text);
    void handleBusMessage(quint64 sessionId, GstMessage *message);
    void previewFrameArrived();
    void branchStarted(quint64 branchId, Clock::time_point moment);
    void branchFinished(quint64 branchId);
    void branchFailed(quint64 branchId, const QString &reason, bool generic = false);
    void branchGone();
    QCoro::Task<> tearDownBranch(quint64 branchId, bool wait);

    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Gst> m_gst; // touched only by jobs on the serial queue (and the destructor)
    std::shared_ptr<FrameStore> m_frames;

    bool m_isRunning = false;
    bool m_isRecording = false;
    QString m_lastError;
    QList<CameraDevice> m_cameras;
    QString m_selectedCameraID;
    QSize m_previewSize;
    Timing m_timing;
    std::unique_ptr<Waits> m_waits; // main-thread bookkeeping of the queue's work
};
