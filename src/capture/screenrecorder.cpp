#include "screenrecorder.h"

#include "captureerror.h"
#include "gstutil.h"
#include "movielock.h"
#include "pendingwait.h"
#include "pipewiresource.h"
#include "screencastportal.h"
#include "screenshotsampler.h"
#include "serialqueue.h"

#include <gst/video/video.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// How long a failed start waits for a real cause after a generic push failure.
constexpr std::chrono::milliseconds genericFailureGrace { 200 };

using Clock = ScreenRecorder::Clock;

const QString unavailablePrefix = QStringLiteral("Screen capture unavailable: ");
const QString capturePrefix = QStringLiteral("Screen capture: ");
const QString recordingPrefix = QStringLiteral("Screen recording: ");
const QString stoppedPrefix = QStringLiteral("Screen capture stopped: ");

const QString noSession = QStringLiteral("screen recording needs an X11 or Wayland desktop "
                                         "session; the application is not shown in one.");

// The platform name is asked for only when the application object is a QGuiApplication. Otherwise
// it stays empty, which still lets the session variables choose the portal but rules out X11,
// since that route requires "xcb".
ScreenRecorder::Route currentRoute()
{
    const QString platform = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::platformName()
        : QString();
    return ScreenRecorder::route(platform, qEnvironmentVariable("XDG_SESSION_TYPE"),
        qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"));
}

QList<ScreenDisplay> currentDisplays()
{
    QList<ScreenDisplay> displays;
    for (const QScreen *screen : QGuiApplication::screens())
        displays.append(ScreenDisplay::fromScreen(screen));
    return displays;
}

// Without a primary screen this gives 0, an id that idForName() does not produce, so it matches no
// display.
quint32 mainDisplayID()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? ScreenDisplay::fromScreen(primary).displayID : 0;
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The QImage format that reads a packed RGB frame in place, if there is one.
std::optional<QImage::Format> imageFormat(GstVideoFormat format)
{
    switch (format) {
    // Bytes in the order B, G, R, x are a little-endian 32-bit 0xffRRGGBB word, which is
    // Format_RGB32. The alpha variants share the entry, so their fourth byte is ignored.
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
        return QImage::Format_RGB32;
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_RGBA:
        return QImage::Format_RGBX8888;
    case GST_VIDEO_FORMAT_RGB:
        return QImage::Format_RGB888;
    case GST_VIDEO_FORMAT_BGR:
        return QImage::Format_BGR888;
    case GST_VIDEO_FORMAT_RGB16:
        return QImage::Format_RGB16;
    // A format without a match yields no frame copies and so no screenshots; recording goes on,
    // and packed RGB can still be blacked out.
    default:
        return std::nullopt;
    }
}

std::int64_t threadCpuNanoseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Precondition of blackOut(), which writes zeros to plane 0 with a single pixel stride. Planar
// layouts would need more planes painted, and in YUV zero bytes are not black.
bool isPackedRgb(const GstVideoInfo &info)
{
    return GST_VIDEO_INFO_IS_RGB(&info) && GST_VIDEO_INFO_N_PLANES(&info) == 1;
}

// Paints the rectangles black in a packed RGB frame (zero is black in all of them).
void blackOut(GstVideoFrame *frame, const QList<QRect> &rects)
{
    auto *data = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    // Both strides are in bytes, and a row may be padded beyond its pixels. With stride 7680 and 4
    // bytes a pixel, a rectangle at x 10, y 2, 5 wide starts at byte 15360 + 40 = 15400 and clears
    // 20 bytes in each row.
    const int pixelStride = GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0);
    const QRect picture(0, 0, GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame));
    for (const QRect &rect : rects) {
        // The frame can be smaller than the display the rectangles were clipped to: a
        // 1367-pixel-wide monitor is recorded 1366 wide. Without this second clip memset could run
        // past the row. An empty intersection has its bottom above its top, so the loop does not
        // run.
        const QRect r = rect.intersected(picture);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(
                data + y * stride + r.x() * pixelStride, 0, size_t(r.width()) * pixelStride);
    }
}

} // namespace

// Between the screen source and the encoder: blacks out our own windows in every frame, and keeps
// a copy of a recent frame for the screenshots. The copy is the sampler's own (the source's
// buffers belong to the source and must not outlive it), refreshed a few times per sample period.
struct ScreenRecorder::FrameTap
{
    std::mutex mutex;
    QList<QRect> blackout; // in picture pixels
    QImage latest; // a recent frame, blacked out

    // Streaming thread only.
    GstVideoInfo info {};
    bool hasInfo = false;
    std::optional<QImage::Format> format;
    Clock::time_point lastCopy {};
    std::chrono::nanoseconds copyInterval {};
    std::atomic<std::int64_t> copyWork { 0 }; // thread CPU nanoseconds
    std::atomic<int> copies { 0 };
};

// The picture a start records: the source element, the display whose pixels our windows cover
// (X11 only), and the portal session the picture comes through (Wayland only), which stays open
// until the pipeline has let go of it.
struct ScreenRecorder::Source
{
    GstUtil::ObjectPtr<GstElement> element; // a reference of our own
    std::optional<ScreenDisplay> display;
    std::unique_ptr<ScreenCastPortal::Session> cast;
};

// How the wait in start() ended: moment has a meaning only when started is true, reason only when
// it is false.
struct ScreenRecorder::StartOutcome
{
    bool started = false;
    Clock::time_point moment;
    QString reason;
};

struct ScreenRecorder::Run
{
    quint64 id = 0;
    GstElement *pipeline = nullptr;
    GstElement *source = nullptr; // inside the pipeline
    std::unique_ptr<GstUtil::BusForwarder> bus;
    std::optional<PendingWait<StartOutcome>> startWait;
    std::optional<PendingWait<bool>> stopWait;
    bool failed = false;
    bool failedGenerically = false; // only a downstream push failed so far
    std::unique_ptr<ScreenCastPortal::Session> cast; // closed after the pipeline
    std::shared_ptr<MovieLock> lock; // released after the pipeline has let go of the file

    // The bus forwarder goes first, so messages from the teardown do not reach the recorder.
    // GStreamer requires an element to be in the NULL state before its last reference is dropped.
    // The cast member is destroyed after this body, hence after the pipeline. shutDown() empties
    // the pipeline pointer beforehand and does that part on the queue.
    ~Run()
    {
        bus.reset();
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

ScreenRecorder::ScreenRecorder(QObject *parent)
    : QObject(parent)
    , m_queue(std::make_unique<SerialQueue>())
    , m_sampleQueue(std::make_unique<SerialQueue>())
{
    m_selectedDisplayID = mainDisplayID();
    m_windowsTimer.setInterval(1000 / 15);
    connect(&m_windowsTimer, &QTimer::timeout, this, &ScreenRecorder::updateOwnWindows);
}

// Raising the generation makes a sleeping sampling loop give up. The queues are drained before the
// run is destroyed, because queued jobs may still be changing the state of that same pipeline.
ScreenRecorder::~ScreenRecorder()
{
    ++m_samplerGen;
    m_queue->drain();
    m_sampleQueue->drain();
    m_run.reset();
}

// The rectangles are recomputed at once, so a recording under way does not wait for the next timer
// tick to use the new provider.
void ScreenRecorder::setOwnWindowsProvider(WindowsProvider provider)
{
    m_ownWindows = std::move(provider);
    updateOwnWindows();
}

void ScreenRecorder::setSelectedDisplayID(quint32 id)
{
    if (m_selectedDisplayID == id)
        return;
    m_selectedDisplayID = id;
    Q_EMIT selectedDisplayIDChanged(id);
}

void ScreenRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}

void ScreenRecorder::setLastError(const QString &text)
{
    m_lastError = text;
    Q_EMIT lastErrorChanged(text);
}

void ScreenRecorder::setAwaitingChoice(bool awaiting)
{
    if (m_awaitingChoice == awaiting)
        return;
    m_awaitingChoice = awaiting;
    Q_EMIT awaitingChoiceChanged(awaiting);
}

void ScreenRecorder::setPermissionDenied(bool denied)
{
    if (m_permissionDenied == denied)
        return;
    m_permissionDenied = denied;
    Q_EMIT permissionDeniedChanged(denied);
}

// The Wayland tests must come first: an application running as "xcb" with WAYLAND_DISPLAY set to
// "wayland-0" gets the portal although it also has an X display. "xcb" with only DISPLAY ":0"
// gives x11, and "offscreen" with ":0" gives unavailable.
ScreenRecorder::Route ScreenRecorder::route(const QString &platformName, const QString &sessionType,
    const QString &waylandDisplay, const QString &x11Display)
{
    // X clients of a Wayland session see only other X clients: the portal sees everything.
    if (platformName.startsWith(QLatin1String("wayland"))
        || sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !waylandDisplay.isEmpty())
        return Route::portal;
    if (platformName != QLatin1String("xcb") || x11Display.isEmpty())
        return Route::unavailable;
    return Route::x11;
}

// The answer of hasSavedChoice() is compared before and after the swap, so the signal goes out
// only on a change, when !had is the new value. A token held in memory is not copied into the new
// store.
void ScreenRecorder::setChoiceStore(ChoiceStore store)
{
    const bool had = hasSavedChoice();
    m_choices = std::move(store);
    if (hasSavedChoice() != had)
        Q_EMIT hasSavedChoiceChanged(!had);
}

// The in-memory token serves only while the store has no load function; saveChoice() makes the
// same decision with the save function, so a store needs both to give back what it was given.
QString ScreenRecorder::savedChoice() const
{
    return m_choices.load ? m_choices.load() : m_choiceInMemory;
}

void ScreenRecorder::saveChoice(const QString &token)
{
    const bool had = hasSavedChoice();
    if (m_choices.save)
        m_choices.save(token);
    else
        m_choiceInMemory = token;
    if (hasSavedChoice() != had)
        Q_EMIT hasSavedChoiceChanged(!had);
}

// An empty token replaces the saved one, so the next openSource() has no earlier choice to hand to
// the portal.
void ScreenRecorder::chooseAgain()
{
    saveChoice(QString());
}

// Brings the route, the display list and the selection up to date, signalling what changed. When
// no route is available it returns early and leaves the old list and selection as they were.
QCoro::Task<> ScreenRecorder::refresh()
{
    const Route route = currentRoute();
    if (m_usesPortal != (route == Route::portal)) {
        m_usesPortal = route == Route::portal;
        Q_EMIT usesPortalChanged(m_usesPortal);
    }
    if (route == Route::unavailable) {
        setPermissionDenied(true);
        setLastError(unavailablePrefix + noSession);
        co_return;
    }
    const QList<ScreenDisplay> displays = route == Route::portal
        ? QList<ScreenDisplay> { ScreenDisplay::chooserEntry() }
        : currentDisplays();
    if (displays != m_displays) {
        m_displays = displays;
        Q_EMIT displaysChanged();
    }
    setPermissionDenied(false);
    // m_displays must already be the new list here. A selected monitor that is still present stays
    // selected; one that was unplugged gives way to the first in the list. On the portal route the
    // list has one entry, so the selection becomes the chooser's id.
    setSelectedDisplayID(ScreenDisplay::settledSelection(m_displays, m_selectedDisplayID,
        route == Route::portal ? ScreenDisplay::chosenAtStartID : mainDisplayID()));
}

void ScreenRecorder::relaunch()
{
    // The first argument is the program's own name, which startDetached() takes separately, so it
    // is cut off.
    QProcess::startDetached(
        QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
}

double ScreenRecorder::difference(const QByteArray &a, const QByteArray &b)
{
    return ScreenshotSampler::difference(a, b);
}

QCoro::Task<ScreenRecorder::Source> ScreenRecorder::openSource()
{
    QPointer<ScreenRecorder> self(this);
    const Route route = currentRoute();
    if (route == Route::unavailable)
        throw CaptureError(capitalised(noSession));
    if (route == Route::portal) {
        ScreenCastPortal portal;
        portal.setTiming({ m_timing.portalReplyLimit, m_timing.chooserLimit });
        portal.setChoosingHandler([self](bool choosing) {
            if (self)
                self->setAwaitingChoice(choosing);
        });
        const QString token = savedChoice();
        std::unique_ptr<ScreenCastPortal::Session> cast;
        try {
            cast = co_await portal.open(token);
        } catch (const CaptureError &error) {
            if (self) {
                setAwaitingChoice(false);
                setLastError(error.description());
                // The remembered choice may be what the portal could not restore.
                if (error.code() == ScreenCastPortal::endedCode && !token.isEmpty())
                    chooseAgain();
            }
            throw;
        }
        if (!self)
            throw CaptureError(capturePrefix + QStringLiteral("the recorder was closed."));
        setAwaitingChoice(false);
        // A restore token is good for one start; the portal hands out the next one.
        saveChoice(cast->restoreToken());
        QString error;
        GstElement *element = PipeWireSource::make(cast->pipeWireFd(), cast->nodeID(), &error);
        if (!element)
            throw CaptureError(capturePrefix + error);
        co_return Source { GstUtil::ObjectPtr<GstElement>(
                               GST_ELEMENT(gst_object_ref_sink(element))),
            std::nullopt, std::move(cast) };
    }

    const QList<ScreenDisplay> displays = currentDisplays();
    std::optional<ScreenDisplay> display;
    for (const ScreenDisplay &d : displays) {
        if (d.displayID == m_selectedDisplayID)
            display = d;
    }
    if (!display && !displays.isEmpty())
        display = displays.first();
    if (!display)
        throw CaptureError(QStringLiteral("No display to record."), CaptureError::noDisplayCode);
    GstElement *source = nullptr;
    QString error;
    if (m_sourceOverride.isEmpty()) {
        source = gst_element_factory_make("ximagesrc", nullptr);
        if (!source)
            throw CaptureError(capturePrefix + QStringLiteral("ximagesrc is not installed."));
        // The end corner is inclusive; an odd last column or row is left out, since H.264
        // needs an even picture size.
        const QRect r = display->pixelRect();
        const int w = std::max(2, r.width() & ~1);
        const int h = std::max(2, r.height() & ~1);
        g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, "startx", guint(r.x()),
            "starty", guint(r.y()), "endx", guint(r.x() + w - 1), "endy", guint(r.y() + h - 1),
            nullptr);
    } else {
        source = GstUtil::sourceBin(m_sourceOverride, &error);
        if (!source)
            throw CaptureError(capturePrefix + error);
    }
    co_return Source { GstUtil::ObjectPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(source))),
        display, nullptr };
}

QCoro::Task<Clock::time_point> ScreenRecorder::start(QString path)
{
    QPointer<ScreenRecorder> self(this);
    if (m_run || m_opening)
        throw CaptureError(recordingPrefix + QStringLiteral("a recording is already under way."));
    // Not at construction: the application's window comes first (see CaptureDevices).
    GstUtil::ensureInitialized();
    // The portal's chooser may keep the source open a long while; a stop() meanwhile wins.
    const quint64 stops = m_stops;
    m_opening = true;
    std::optional<Source> opened;
    std::optional<CaptureError> failure;
    // Whatever goes wrong while opening, the start ends with a CaptureError and can start again.
    try {
        opened = co_await openSource();
    } catch (const CaptureError &error) {
        failure = error;
    } catch (const std::exception &error) {
        failure = CaptureError(capturePrefix + QString::fromUtf8(error.what()));
    } catch (...) {
        failure = CaptureError(capturePrefix + QStringLiteral("the capture could not start."));
    }
    if (!self)
        throw CaptureError(capturePrefix + QStringLiteral("the recorder was closed."));
    m_opening = false;
    if (failure)
        throw *failure;
    if (stops != m_stops)
        throw CaptureError(capturePrefix + QStringLiteral("stopped before it started."));
    const std::optional<ScreenDisplay> display = opened->display;
    GstElement *source = opened->element.get();
    // Taken before the file sink opens the file, so that no repair ever sees it unheld.
    auto lock = std::make_shared<MovieLock>(MovieLock::forRecording(path));
    if (lock->outcome() == MovieLock::Outcome::busy
        || lock->outcome() == MovieLock::Outcome::unopened) {
        const QString reason = recordingPrefix
            + (lock->outcome() == MovieLock::Outcome::busy
                    ? QStringLiteral("another recording is writing this movie.")
                    : lock->openError());
        setLastError(reason);
        throw CaptureError(reason);
    }

    // The pipeline.
    gst_object_set_name(GST_OBJECT(source), "screen-source");
    GstElement *chain = gst_parse_bin_from_description(
        "capsfilter name=rate caps=video/x-raw,framerate=15/1"
        " ! queue max-size-buffers=5 max-size-bytes=0 max-size-time=0"
        " ! videoconvert ! video/x-raw,format=I420"
        " ! x264enc tune=zerolatency speed-preset=veryfast key-int-max=30"
        " ! video/x-h264,profile=high ! h264parse"
        // Each one-second fragment is written through to the file as it is made, so a
        // process that dies keeps all but the last moments of the movie.
        " ! qtmux fragment-duration=1000 ! filesink name=file sync=false buffer-mode=unbuffered",
        TRUE, nullptr);
    if (!chain) {
        lock.reset();
        MovieLock::removeIfEmpty(path);
        throw CaptureError(recordingPrefix + QStringLiteral("the encoder cannot be built."));
    }
    auto run = std::make_unique<Run>();
    run->lock = std::move(lock);
    run->id = ++m_runGen;
    run->pipeline = gst_pipeline_new("screen-recording");
    gst_object_ref_sink(run->pipeline);
    run->source = source;
    run->cast = std::move(opened->cast);
    gst_bin_add_many(GST_BIN(run->pipeline), source, chain, nullptr);
    if (!gst_element_link(source, chain)) {
        run.reset();
        MovieLock::removeIfEmpty(path);
        throw CaptureError(capturePrefix + QStringLiteral("the screen picture cannot be encoded."));
    }

    const quint64 id = run->id;
    auto tap = std::make_shared<FrameTap>();
    tap->copyInterval = std::min<std::chrono::nanoseconds>(500ms, m_timing.samplePeriod / 4);
    m_tap = tap;
    m_filterDisplay = display;

    GstElement *rate = gst_bin_get_by_name(GST_BIN(run->pipeline), "rate");
    GstPad *ratePad = gst_element_get_static_pad(rate, "src");
    gst_pad_add_probe(
        ratePad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad *, GstPadProbeInfo *info, gpointer user) -> GstPadProbeReturn {
            FrameTap *tap = static_cast<std::shared_ptr<FrameTap> *>(user)->get();
            if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
                GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
                if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                    GstCaps *caps = nullptr;
                    gst_event_parse_caps(event, &caps);
                    tap->hasInfo = gst_video_info_from_caps(&tap->info, caps);
                    tap->format = tap->hasInfo ? imageFormat(GST_VIDEO_INFO_FORMAT(&tap->info))
                                               : std::nullopt;
                }
                return GST_PAD_PROBE_OK;
            }
            if (!tap->hasInfo)
                return GST_PAD_PROBE_OK;
            QList<QRect> rects;
            {
                std::lock_guard lock(tap->mutex);
                rects = tap->blackout;
            }
            const bool paint = !rects.isEmpty() && isPackedRgb(tap->info);
            const Clock::time_point now = Clock::now();
            GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            // A filler before the first picture is no screen to keep.
            const bool copy = tap->format && now - tap->lastCopy >= tap->copyInterval
                && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP);
            if (!paint && !copy)
                return GST_PAD_PROBE_OK;
            if (paint) {
                buffer = gst_buffer_make_writable(buffer);
                GST_PAD_PROBE_INFO_DATA(info) = buffer;
            }
            GstVideoFrame frame;
            if (!gst_video_frame_map(
                    &frame, &tap->info, buffer, paint ? GST_MAP_WRITE : GST_MAP_READ))
                return GST_PAD_PROBE_OK;
            if (paint)
                blackOut(&frame, rects);
            if (copy) {
                const std::int64_t before = threadCpuNanoseconds();
                QImage picture
                    = QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                        GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), *tap->format)
                          .copy();
                tap->lastCopy = now;
                tap->copyWork += threadCpuNanoseconds() - before;
                ++tap->copies;
                std::lock_guard lock(tap->mutex);
                tap->latest = std::move(picture);
            }
            gst_video_frame_unmap(&frame);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<FrameTap>(tap),
        [](gpointer p) { delete static_cast<std::shared_ptr<FrameTap> *>(p); });
    gst_object_unref(ratePad);
    gst_object_unref(rate);

    GstElement *file = gst_bin_get_by_name(GST_BIN(run->pipeline), "file");
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    GstPad *filePad = gst_element_get_static_pad(file, "sink");
    struct FirstData
    {
        ScreenRecorder *owner;
        quint64 id;
        bool seen = false;
    };
    gst_pad_add_probe(
        filePad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *, gpointer user) -> GstPadProbeReturn {
            auto *data = static_cast<FirstData *>(user);
            if (!data->seen) {
                data->seen = true;
                const Clock::time_point now = Clock::now();
                QMetaObject::invokeMethod(
                    data->owner,
                    [owner = data->owner, id = data->id, now] { owner->runStarted(id, now); },
                    Qt::QueuedConnection);
            }
            return GST_PAD_PROBE_REMOVE;
        },
        new FirstData { this, id }, [](gpointer p) { delete static_cast<FirstData *>(p); });
    gst_object_unref(filePad);
    gst_object_unref(file);

    run->bus = std::make_unique<GstUtil::BusForwarder>(
        run->pipeline, this, [this, id](GstMessage *message) { handleBusMessage(id, message); });
    PendingWait<StartOutcome> wait;
    run->startWait = wait;
    m_run = std::move(run);
    updateOwnWindows();
    m_windowsTimer.start();

    // Four ways the start wait ends, the first one winning: the first data reaches the file, an
    // error, a failed state change, the time-out.
    GstElement *pipeline = GST_ELEMENT(gst_object_ref(m_run->pipeline));
    m_queue
        ->run([pipeline] {
            const bool failed
                = gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
            gst_object_unref(pipeline);
            return failed;
        })
        .then(this, [this, id](bool failed) {
            // The element that failed usually says why on the bus, which may come later.
            if (failed)
                QTimer::singleShot(genericFailureGrace, this, [this, id] {
                    runFailed(id, capturePrefix + QStringLiteral("the capture could not start."));
                });
        });
    const double limit = std::chrono::duration<double>(m_timing.startLimit).count();
    // Built apart from the co_await: g++ 12 destroys temporaries inside one twice.
    const StartOutcome timedOut { false, {},
        capturePrefix
            + (m_run->cast ? QStringLiteral("the shared screen's stream did not start within %1 s.")
                           : QStringLiteral("no picture came from the display within %1 s."))
                  .arg(limit) };
    const StartOutcome outcome = co_await waitWithin(wait, m_timing.startLimit, timedOut);
    if (!self)
        throw CaptureError(capturePrefix + QStringLiteral("the recorder was closed."));
    if (!m_run || m_run->id != id)
        throw CaptureError(capturePrefix + QStringLiteral("stopped before it started."));
    m_run->startWait.reset();
    // The pipeline may have failed between the first data and this moment (a full disk): then
    // the start failed, and says why.
    const QString reason
        = outcome.started ? (m_run->failed ? m_lastError : QString()) : outcome.reason;
    if (!reason.isEmpty()) {
        setLastError(reason);
        m_windowsTimer.stop();
        co_await shutDown(std::move(m_run));
        MovieLock::removeIfEmpty(path);
        throw CaptureError(reason);
    }
    // This recording works: the failure of an earlier one is no longer the news.
    if (m_lastError.startsWith(recordingPrefix) || m_lastError.startsWith(stoppedPrefix))
        setLastError({});
    setRecording(true);
    startSampling();
    co_return outcome.moment;
}

// Called on the recorder's thread through the event queue, so the run may have ended, failed or
// been replaced since the data was seen; the id and the wait are both checked.
void ScreenRecorder::runStarted(quint64 runId, Clock::time_point moment)
{
    if (!m_run || m_run->id != runId || !m_run->startWait)
        return;
    // The wait is taken out before it is resolved. That makes the first outcome final, as
    // runFailed() and stop() look for the same optional.
    const PendingWait<StartOutcome> wait = *std::exchange(m_run->startWait, std::nullopt);
    wait.resolve(StartOutcome { true, moment, {} });
}

void ScreenRecorder::runFailed(quint64 runId, const QString &reason)
{
    if (!m_run || m_run->id != runId || !m_run->startWait)
        return;
    const PendingWait<StartOutcome> wait = *std::exchange(m_run->startWait, std::nullopt);
    wait.resolve(StartOutcome { false, {}, reason });
}

// What an error does depends on the phase: during the start it becomes the reason start() throws,
// during a recording it ends the recording, and after a first failure it can only improve the
// message.
void ScreenRecorder::handleBusMessage(quint64 runId, GstMessage *message)
{
    if (!m_run || m_run->id != runId)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        // The first error says why; the ones it causes downstream ("Could not multiplex
        // stream.") say nothing more, except that a real cause replaces a generic push failure
        // that happened to arrive first.
        const bool generic = GstUtil::isFlowError(message);
        // After a specific error everything later is ignored. After a generic one, another generic
        // one is ignored, but the first specific one passes and replaces the text.
        if (m_run->failed && (!m_run->failedGenerically || generic))
            return;
        const QString text = GstUtil::messageText(message);
        const bool fromSource
            = GstUtil::isWithin(GST_MESSAGE_SRC(message), GST_OBJECT(m_run->source));
        // Recording was already switched off and a waiting stop() released by the first error, so
        // only the message changes here.
        if (m_run->failed) {
            m_run->failedGenerically = false;
            setLastError((fromSource ? stoppedPrefix : recordingPrefix) + text);
            return;
        }
        if (m_run->startWait) {
            const QString reason = (fromSource ? capturePrefix : recordingPrefix) + text;
            // A generic push failure is usually followed at once by the error of the element
            // that met the real cause (a full disk): give that one a moment to say why.
            if (generic)
                QTimer::singleShot(genericFailureGrace, this, [this, runId, reason] {
                    if (m_run && m_run->id == runId && m_run->startWait)
                        runFailed(runId, reason);
                });
            else
                runFailed(runId, reason);
            return;
        }
        // The pipeline stops at an error: nothing more is recorded.
        m_run->failed = true;
        m_run->failedGenerically = generic;
        setLastError((fromSource ? stoppedPrefix : recordingPrefix) + text);
        // The failed run stays in m_run. stop() still has to be called to shut the pipeline down,
        // and start() refuses a new recording until then.
        setRecording(false);
        // End-of-stream will not arrive after an error, so a stop() waiting for it is released now
        // and not at its time limit.
        if (m_run->stopWait) {
            const PendingWait<bool> wait = *std::exchange(m_run->stopWait, std::nullopt);
            wait.resolve(false);
        }
        return;
    }
    // A pipeline posts this once its sinks have received end-of-stream, by which time the muxer
    // has written the end of the movie.
    case GST_MESSAGE_EOS:
        if (m_run->stopWait) {
            const PendingWait<bool> wait = *std::exchange(m_run->stopWait, std::nullopt);
            wait.resolve(true);
        }
        return;
    default:
        return;
    }
}

// Ends whatever is under way: a source still opening, a start waiting for its first data, or a
// running or failed recording. With none of these it just returns, so it may be called at any
// time.
QCoro::Task<> ScreenRecorder::stop()
{
    QPointer<ScreenRecorder> self(this);
    ++m_samplerGen; // the loop ends, and a pass under way hands nothing on
    ++m_stops; // a start still waiting for its source gives up
    if (!m_run)
        co_return;
    const quint64 id = m_run->id;
    if (m_run->startWait) {
        const PendingWait<StartOutcome> wait = *std::exchange(m_run->startWait, std::nullopt);
        wait.resolve(StartOutcome { false, {}, capturePrefix + QStringLiteral("stopped.") });
        co_return; // the starter shuts the capture down
    }
    // Another stop() is already waiting for end-of-stream and will do the shutdown. This call
    // waits for the same result, within the limit, and leaves the run alone.
    if (m_run->stopWait) {
        const QFuture<bool> other = m_run->stopWait->future();
        co_await finishedWithin(other, m_timing.stopLimit);
        co_return;
    }
    // A failed pipeline does not deliver end-of-stream, so waiting for it would only use up the
    // limit; the shutdown follows directly.
    if (!m_run->failed) {
        PendingWait<bool> wait;
        m_run->stopWait = wait;
        GstElement *pipeline = GST_ELEMENT(gst_object_ref(m_run->pipeline));
        // End-of-stream lets the encoder and muxer write out what they still hold, which going
        // straight to NULL would discard. The queue keeps it behind the state change that started
        // the pipeline.
        m_queue->run([pipeline] {
            gst_element_send_event(pipeline, gst_event_new_eos());
            gst_object_unref(pipeline);
        });
        // The result is not looked at: whether the stream ended, failed or ran out of time, the
        // pipeline is shut down next.
        co_await waitWithin(wait, m_timing.stopLimit, false);
        if (!self)
            co_return;
    }
    // The run may have been taken while this was suspended; the id makes sure that only the run
    // this call began with is shut down.
    if (!m_run || m_run->id != id)
        co_return;
    m_windowsTimer.stop();
    co_await shutDown(std::move(m_run));
    if (!self)
        co_return;
    setRecording(false);
}

QCoro::Task<> ScreenRecorder::shutDown(std::unique_ptr<Run> run)
{
    run->bus.reset();
    GstElement *pipeline = std::exchange(run->pipeline, nullptr);
    // The portal session and its PipeWire connection close once the pipeline has let go of them
    // (or has had its time).
    const std::unique_ptr<ScreenCastPortal::Session> cast = std::move(run->cast);
    std::shared_ptr<MovieLock> lock = std::move(run->lock);
    run.reset();
    const QFuture<void> job = m_queue->run([pipeline, lock]() mutable {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        lock.reset();
    });
    co_await finishedWithin(job, m_timing.stopLimit);
}

// Called at the start, on each timer tick and when the provider changes. Without a tap or a
// display, as with a portal picture, there is nothing to do. The rectangles are worked out before
// the lock is taken, so the streaming thread waits only for the assignment.
void ScreenRecorder::updateOwnWindows()
{
    if (!m_tap || !m_filterDisplay)
        return;
    const QList<QRect> pixels
        = m_filterDisplay->pixelRects(m_ownWindows ? m_ownWindows() : QList<QRect>());
    std::lock_guard lock(m_tap->mutex);
    m_tap->blackout = pixels;
}

ScreenRecorder::SamplerStats ScreenRecorder::samplerStats() const
{
    SamplerStats stats = m_stats;
    if (m_tap) {
        stats.copyWork = std::chrono::nanoseconds(m_tap->copyWork.load());
        stats.copies = m_tap->copies.load();
    }
    return stats;
}

void ScreenRecorder::startSampling()
{
    // The new generation also ends a loop left over from an earlier recording, at its next check.
    samplingLoop(++m_samplerGen);
}

QCoro::Task<> ScreenRecorder::samplingLoop(quint64 generation)
{
    QPointer<ScreenRecorder> self(this);
    const auto sampler = std::make_shared<ScreenshotSampler>();
    const std::shared_ptr<FrameTap> tap = m_tap;
    while (true) {
        co_await QCoro::sleepFor(m_timing.samplePeriod);
        if (!self || generation != m_samplerGen)
            co_return;
        const Clock::time_point before = Clock::now();
        QImage picture;
        {
            std::lock_guard lock(tap->mutex);
            picture = tap->latest;
        }
        std::chrono::nanoseconds spent = Clock::now() - before;
        if (picture.isNull()) {
            ++m_stats.passes; // no picture yet: the pass is skipped
            m_stats.mainThreadTime += spent;
            continue;
        }
        const auto passWork = std::make_shared<std::atomic<std::int64_t>>(0);
        const QFuture<std::optional<QByteArray>> work
            = m_sampleQueue->run([sampler, picture, passWork] {
                  const std::int64_t before = threadCpuNanoseconds();
                  std::optional<QByteArray> jpeg = sampler->pass(picture);
                  *passWork = threadCpuNanoseconds() - before;
                  return jpeg;
              });
        const std::optional<QByteArray> jpeg = co_await qCoro(work).waitForFinished();
        m_stats.passWork += std::chrono::nanoseconds(passWork->load());
        if (!self || generation != m_samplerGen)
            co_return;
        const Clock::time_point after = Clock::now();
        ++m_stats.passes;
        spent += Clock::now() - after;
        m_stats.mainThreadTime += spent;
        m_stats.longestMainThreadPass = std::max(m_stats.longestMainThreadPass, spent);
        if (jpeg && onNewScreen)
            onNewScreen(*jpeg);
    }
}
