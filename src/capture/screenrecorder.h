#pragma once

#include "screendisplay.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// Records the screen into a QuickTime movie (H.264 High profile, at most 15 frames a second,
// cursor shown, no sound) and, while recording, takes a screenshot from the recorded frames every
// 2 s, handing on a JPEG (1600 px wide, quality 72) through onNewScreen whenever the screen has
// settled on a new picture.
//
// In an X11 session it records one monitor of the X server. X11 cannot leave windows out of a
// capture, so the rectangles of the application's own visible windows, which the application
// reports through setOwnWindowsProvider(), are blacked out in the movie and the screenshots.
//
// In a Wayland session it records what the student shares through the desktop's ScreenCast
// portal: the portal's chooser is the display picker (displays holds one entry, "Chosen when the
// viva starts"), and the choice is remembered through the choice store, so that later vivas skip
// the chooser until chooseAgain(). The portal cannot leave windows out: sharing the slides' window
// rather than a whole monitor leaves the application's windows out.
//
// Public operations and notify signals belong to the thread that made the object (the main
// thread); a QGuiApplication must exist.
class ScreenRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ScreenDisplay> displays READ displays NOTIFY displaysChanged)
    Q_PROPERTY(quint32 selectedDisplayID READ selectedDisplayID WRITE setSelectedDisplayID NOTIFY
            selectedDisplayIDChanged)
    Q_PROPERTY(bool permissionDenied READ permissionDenied NOTIFY permissionDeniedChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool usesPortal READ usesPortal NOTIFY usesPortalChanged)
    Q_PROPERTY(bool hasSavedChoice READ hasSavedChoice NOTIFY hasSavedChoiceChanged)
    Q_PROPERTY(bool awaitingChoice READ awaitingChoice NOTIFY awaitingChoiceChanged)

public:
    // Moments are on the application's one monotonic clock.
    using Clock = std::chrono::steady_clock;

    struct Timing
    {
        // Waiting for the first recorded data: the first picture of the X server, or the
        // portal's stream connected (a portal sends a picture only when the screen changes).
        std::chrono::milliseconds startLimit { 4000 };
        std::chrono::milliseconds stopLimit { 3000 }; // waiting for the movie to be finished
        std::chrono::milliseconds samplePeriod { 2000 }; // between screenshot passes
        std::chrono::milliseconds portalReplyLimit { 5000 }; // each step of the portal
        // The portal's chooser, in whichever call it shows.
        std::chrono::milliseconds chooserLimit { 60000 };
    };

    // Where the session gets its picture from.
    enum class Route { x11, portal, unavailable };
    Q_ENUM(Route)

    // Keeps the portal's restore token (the student's last choice) across runs.
    struct ChoiceStore
    {
        std::function<QString()> load;
        std::function<void(const QString &token)> save;
    };

    // Cost of the screenshot loop: on the main thread, and the CPU time of the picture work on
    // the threads that do it (the passes on a thread of their own, the copies of recent frames
    // on the streaming thread).
    struct SamplerStats
    {
        int passes = 0;
        std::chrono::nanoseconds mainThreadTime { 0 };
        std::chrono::nanoseconds longestMainThreadPass { 0 };
        std::chrono::nanoseconds passWork { 0 };
        std::chrono::nanoseconds copyWork { 0 };
        int copies = 0;
    };

    // The rectangles of the application's visible top-level windows (the floating panel
    // included), in Qt's global coordinates. Called on the main thread, about 15 times a second
    // while recording.
    using WindowsProvider = std::function<QList<QRect>()>;

    explicit ScreenRecorder(QObject *parent = nullptr);
    ~ScreenRecorder() override;

    // Receives the JPEG bytes of each settled new screen, on the main thread.
    std::function<void(const QByteArray &jpeg)> onNewScreen;

    void setOwnWindowsProvider(WindowsProvider provider);
    // Without a store the choice is kept for this run only.
    void setChoiceStore(ChoiceStore store);

    QList<ScreenDisplay> displays() const { return m_displays; }
    quint32 selectedDisplayID() const { return m_selectedDisplayID; }
    void setSelectedDisplayID(quint32 id);
    bool permissionDenied() const { return m_permissionDenied; }
    bool isRecording() const { return m_isRecording; }
    // The last failure text; empty when none. A recording that starts clears the failure of an
    // earlier recording ("Screen recording: ...", "Screen capture stopped: ..."), nothing else.
    QString lastError() const { return m_lastError; }
    // Whether the last refresh() found a Wayland session, where the portal's chooser picks what
    // is recorded.
    bool usesPortal() const { return m_usesPortal; }
    // Whether a remembered portal choice will skip the chooser at the next start.
    bool hasSavedChoice() const { return !savedChoice().isEmpty(); }
    // Forgets the remembered choice: the next start shows the portal's chooser.
    void chooseAgain();
    // Whether a start waits for the student's choice in the portal's chooser (it may show it).
    bool awaitingChoice() const { return m_awaitingChoice; }

    Timing timing() const { return m_timing; }
    void setTiming(const Timing &timing) { m_timing = timing; }
    SamplerStats samplerStats() const;

    // Replaces the screen grab by a GStreamer source description (tests and benchmarks).
    void setSourceOverride(const QString &description) { m_sourceOverride = description; }

    // Reads the X server's monitors into displays and settles the selection; in a Wayland
    // session offers the portal's chooser as the one display; without either sets
    // permissionDenied and lastError instead. Never fails.
    QCoro::Task<> refresh();
    QString label(const ScreenDisplay &display) const { return display.label(); }

    // Starts the application again with its arguments, then quits this instance.
    static void relaunch();

    // Records the selected display (else the first; in a Wayland session what the student shares
    // through the portal) into the movie at path and returns the moment the first recorded data
    // reached the file. Through the portal, the recording begins once the shared stream is
    // connected, before any picture comes: black fills the movie until the first one (and no
    // screenshot is taken of it). Throws CaptureError, and nothing else: "No display to
    // record." (code 1), "Screen capture unavailable: ..." when there is no session to record or
    // the portal shares nothing (its chooser cancelled, no portal, no answer within the Timing
    // limits; also kept in lastError), "Screen capture: ..." when the capture does not start or
    // delivers nothing within Timing::startLimit, "Screen recording: ..." when the movie cannot
    // be written. A failed start leaves no empty file and nothing open. A remembered choice that
    // the portal ended without a cause is forgotten, so the next start shows the chooser.
    QCoro::Task<Clock::time_point> start(QString path);

    // Ends the screenshot loop (no screenshot is handed on after this), then finishes the movie,
    // waiting at most Timing::stopLimit. Never fails.
    QCoro::Task<> stop();

    static double difference(const QByteArray &a, const QByteArray &b);

    // The route of a session: a Wayland session (also for X11 clients in it) goes through the
    // portal, an X11 display through the X server.
    static Route route(const QString &platformName, const QString &sessionType,
        const QString &waylandDisplay, const QString &x11Display);

Q_SIGNALS:
    void displaysChanged();
    void selectedDisplayIDChanged(quint32 id);
    void permissionDeniedChanged(bool denied);
    void isRecordingChanged(bool isRecording);
    void lastErrorChanged(const QString &lastError);
    void usesPortalChanged(bool usesPortal);
    void hasSavedChoiceChanged(bool hasSavedChoice);
    void awaitingChoiceChanged(bool awaitingChoice);

private:
    struct FrameTap;
    struct StartOutcome;
    struct Run;
    struct Source;

    void setRecording(bool recording);
    void setLastError(const QString &text);
    void setPermissionDenied(bool denied);
    void setAwaitingChoice(bool awaiting);
    QString savedChoice() const;
    void saveChoice(const QString &token);
    QCoro::Task<Source> openSource();
    void handleBusMessage(quint64 runId, GstMessage *message);
    void runStarted(quint64 runId, Clock::time_point moment);
    void runFailed(quint64 runId, const QString &reason);
    void updateOwnWindows();
    void startSampling();
    QCoro::Task<> samplingLoop(quint64 generation);
    QCoro::Task<> shutDown(std::unique_ptr<Run> run);

    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<SerialQueue> m_sampleQueue;
    std::unique_ptr<Run> m_run; // the running capture, if any
    quint64 m_runGen = 0;
    quint64 m_samplerGen = 0;
    std::optional<ScreenDisplay> m_filterDisplay; // the display of the last start
    std::shared_ptr<FrameTap> m_tap; // frames of the last start
    WindowsProvider m_ownWindows;
    QTimer m_windowsTimer;
    QString m_sourceOverride;
    ChoiceStore m_choices;
    QString m_choiceInMemory;
    bool m_opening = false; // a start is waiting for its source
    quint64 m_stops = 0;

    QList<ScreenDisplay> m_displays;
    quint32 m_selectedDisplayID = 0;
    bool m_permissionDenied = false;
    bool m_isRecording = false;
    bool m_usesPortal = false;
    bool m_awaitingChoice = false;
    QString m_lastError;
    Timing m_timing;
    SamplerStats m_stats;
};
