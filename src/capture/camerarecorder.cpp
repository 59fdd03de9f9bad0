#include "camerarecorder.h"

#include "gstutil.h"
#include "movielock.h"
#include "pendingwait.h"
#include "serialqueue.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

using Clock = CameraRecorder::Clock;
using DevicePtr = std::shared_ptr<GstDevice>;

// How long a failed start waits for a real cause after a generic push failure.
constexpr std::chrono::milliseconds genericFailureGrace { 200 };

const QString noCameraText = QStringLiteral("No camera available.");
const QString recordingPrefix = QStringLiteral("Camera recording: ");
// branchOf() reads the id back out of an element name, so this must match the name gstAddBranch()
// sets, and no other element in the pipeline may start with it.
const QLatin1String branchPrefix("recording-");

// Takes over the caller's reference: the last DevicePtr to go drops it, so the caller must not
// unref the device.
DevicePtr adoptDevice(GstDevice *device)
{
    return DevicePtr(device, [](GstDevice *d) { gst_object_unref(d); });
}

// Collects string and boolean properties and skips other types. Booleans become "true" or "false",
// the text defaultMicrophone() compares "is-default" with. A device without properties gives an
// empty hash.
QHash<QString, QString> textProperties(GstDevice *device)
{
    QHash<QString, QString> out;
    GstStructure *props = gst_device_get_properties(device);
    if (!props)
        return out;
    gst_structure_foreach(
        props,
        [](GQuark field, const GValue *value, gpointer user) -> gboolean {
            auto *o = static_cast<QHash<QString, QString> *>(user);
            const QString key = QString::fromUtf8(g_quark_to_string(field));
            if (G_VALUE_HOLDS_STRING(value))
                o->insert(key, QString::fromUtf8(g_value_get_string(value)));
            else if (G_VALUE_HOLDS_BOOLEAN(value))
                o->insert(key,
                    g_value_get_boolean(value) ? QStringLiteral("true") : QStringLiteral("false"));
            // FALSE would end the walk at this field.
            return TRUE;
        },
        &out);
    gst_structure_free(props);
    return out;
}

struct FoundDevice
{
    CameraDevice::Probe probe;
    DevicePtr device;
};

// The monitor is asked without being started, so each call probes afresh and later plugging or
// unplugging goes unnoticed until the next call.
QList<FoundDevice> probeDevices(const char *deviceClass)
{
    GstUtil::ensureInitialized();
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, deviceClass, nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor);
    QList<FoundDevice> found;
    for (GList *l = devices; l; l = l->next) {
        GstDevice *device = GST_DEVICE(l->data);
        gchar *name = gst_device_get_display_name(device);
        // The GObject type name serves as the provider, by which CameraDevice::fromProbes() groups
        // and ranks.
        found.append({ { QString::fromUtf8(G_OBJECT_TYPE_NAME(device)), QString::fromUtf8(name),
                           textProperties(device) },
            adoptDevice(device) });
        g_free(name);
    }
    g_list_free(devices); // the references now belong to the DevicePtrs
    gst_object_unref(monitor);
    return found;
}

// A source the session can be built from: a device, or a launch description from the
// environment.
struct Input
{
    // gstStart() keeps the running session when the keys are equal. An empty key means there is no
    // input.
    QString key;
    DevicePtr device;
    QString description;
    bool isValid() const { return !key.isEmpty(); }
};

struct CameraChoice
{
    CameraDevice camera;
    Input input;
};

// A source set in the environment replaces all hardware, and nothing is probed then.
QList<CameraChoice> discoverCameras()
{
    if (auto description = GstUtil::sourceFromEnvironment(CameraRecorder::cameraSourceVariable)) {
        const QString id = QString::fromLatin1(CameraRecorder::sourceOverrideID);
        return { { CameraDevice { id, QStringLiteral("Test source (%1)").arg(id) },
            Input { QStringLiteral("env:") + *description, nullptr, *description } } };
    }
    const QList<FoundDevice> found = probeDevices("Video/Source");
    QList<CameraDevice::Probe> probes;
    // Same order as found, so listed.probe, an index into probes, also picks the matching device
    // after fromProbes() has sorted and dropped entries.
    for (const FoundDevice &f : found)
        probes.append(f.probe);
    QList<CameraChoice> cameras;
    for (const CameraDevice::Listed &listed : CameraDevice::fromProbes(probes)) {
        cameras.append({ listed.device,
            Input { QStringLiteral("camera:") + listed.device.uniqueID, found[listed.probe].device,
                {} } });
    }
    return cameras;
}

QList<CameraDevice> listed(const QList<CameraChoice> &choices)
{
    QList<CameraDevice> cameras;
    for (const CameraChoice &choice : choices)
        cameras.append(choice.camera);
    return cameras;
}

// Prefers the environment's source, then the device marked as default, then the first one found.
// With none of these the Input is invalid.
Input defaultMicrophone()
{
    if (auto description = GstUtil::sourceFromEnvironment(CameraRecorder::micSourceVariable))
        return { QStringLiteral("env:") + *description, nullptr, *description };
    const QList<FoundDevice> found = probeDevices("Audio/Source");
    if (found.isEmpty())
        return {};
    auto it = std::find_if(found.begin(), found.end(), [](const FoundDevice &f) {
        return f.probe.properties.value(QStringLiteral("is-default")) == QLatin1String("true");
    });
    const FoundDevice &chosen = it != found.end() ? *it : found.first();
    // A different default microphone gives a different key and so a new session. The zero
    // character keeps neighbouring parts apart: "ab", "c" and "a", "bc" do not become the same
    // key.
    QStringList keyParts { chosen.probe.provider, chosen.probe.name };
    for (const char *k : { "device.name", "node.name", "udev.id", "device.string" })
        keyParts.append(chosen.probe.properties.value(QString::fromLatin1(k)));
    return { QStringLiteral("mic:") + keyParts.join(QChar(0)), chosen.device, {} };
}

// A device takes precedence over the description. Null means failure, on which build() gives up
// this combination of inputs.
GstElement *makeSource(const Input &input, const char *name, QString *error)
{
    if (input.device) {
        GstElement *element = gst_device_create_element(input.device.get(), name);
        if (!element && error)
            *error = QStringLiteral("the device offers no source element");
        return element;
    }
    GstElement *bin = GstUtil::sourceBin(input.description, error);
    if (bin)
        gst_object_set_name(GST_OBJECT(bin), name);
    return bin;
}

// The recording bin named in a message's source chain, if any: its id.
std::optional<quint64> branchOf(GstObject *source)
{
    // The walk holds a reference to the object it stands on, so that object cannot be freed
    // between two steps; gst_object_get_parent() returns a new reference, which the next turn
    // releases.
    GstObject *object = source ? GST_OBJECT(gst_object_ref(source)) : nullptr;
    std::optional<quint64> id;
    while (object) {
        gchar *name = gst_object_get_name(object);
        const QString text = QString::fromUtf8(name);
        g_free(name);
        // A bin named "recording-7" gives 7. A name with anything but a number after the prefix is
        // passed over.
        if (text.startsWith(branchPrefix)) {
            bool ok = false;
            const quint64 n = text.mid(branchPrefix.size()).toULongLong(&ok);
            if (ok)
                id = n;
        }
        GstObject *parent = gst_object_get_parent(object);
        gst_object_unref(object);
        object = parent;
    }
    return id;
}

// A recording joins a session that has been running for a while. Both streams are cut at one
// moment of the session's running time, the movie's time zero: whatever lies wholly before it is
// dropped, the sound buffer that spans it is trimmed to its first sample after it, and the frame
// shown at that moment is stamped with it. So both tracks begin together, and the muxer, which
// starts each track at zero, keeps them in step.
struct StartCut
{
    GstClockTime zero = GST_CLOCK_TIME_NONE;
    bool cut = false; // the first buffer has gone out
};

// Moves a buffer back so that time zero becomes the movie's start. The buffers are moved rather
// than the segment (a pad offset): a segment starting at zero would let the sound encoder clip
// its first frame, which moves the sound one frame early.
void moveBack(GstBuffer *buffer, GstClockTime zero)
{
    // With zero at 5 s, a stamp of 5.2 s becomes 0.2 s. A stamp of 4.9 s becomes 0, because the
    // unsigned subtraction would wrap around. Unset stamps stay unset.
    for (GstClockTime *t : { &GST_BUFFER_PTS(buffer), &GST_BUFFER_DTS(buffer) }) {
        if (GST_CLOCK_TIME_IS_VALID(*t))
            *t = *t > zero ? *t - zero : 0;
    }
}

// The sound buffer that starts at running, moved to start at zero: its samples before zero are
// cut off, or, when it starts after zero (its predecessor passed before the recording joined),
// silence fills the gap.
GstBuffer *alignSound(GstPad *pad, GstBuffer *buffer, GstClockTime running, GstClockTime zero)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstAudioInfo info;
    const bool known = caps && gst_audio_info_from_caps(&info, caps) && info.rate > 0
        && GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_INTERLEAVED;
    if (caps)
        gst_caps_unref(caps);
    // Without a known rate and interleaved samples, time cannot be turned into a byte offset, so
    // the buffer passes unchanged.
    if (!known)
        return buffer;
    const int bpf = GST_AUDIO_INFO_BPF(&info);
    const bool early = running < zero;
    // At 48000 Hz, a buffer that starts 10 ms before zero loses 480 samples, and one that starts
    // 10 ms after it gets 480 silent samples in front.
    const guint64 samples = gst_util_uint64_scale_round(
        early ? zero - running : running - zero, info.rate, GST_SECOND);
    const gsize total = gst_buffer_get_size(buffer) / bpf;
    // An offset that rounds to no samples needs no change, and a trim that would leave nothing is
    // not made.
    if (samples == 0 || (early && samples >= total))
        return buffer;
    // Read now, because truncate and append below take ownership of the buffer and may return a
    // different one.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    // The stamp moves by the length of whole samples rather than by the raw time gap, so it agrees
    // with the data really cut or added.
    const GstClockTime shift = gst_util_uint64_scale_round(samples, GST_SECOND, info.rate);
    if (early) {
        buffer = gst_audio_buffer_truncate(buffer, bpf, samples, -1);
        GST_BUFFER_PTS(buffer) = pts + shift;
    } else {
        GstBuffer *silence = gst_buffer_new_allocate(nullptr, samples * bpf, nullptr);
        GstMapInfo map;
        if (gst_buffer_map(silence, &map, GST_MAP_WRITE)) {
            gst_audio_format_info_fill_silence(info.finfo, map.data, map.size);
            gst_buffer_unmap(silence, &map);
        }
        // The sound is appended to the silence, so the result carries the silence's metadata; the
        // flags of the sound have to be copied over first.
        gst_buffer_copy_into(silence, buffer, GST_BUFFER_COPY_FLAGS, 0, 0);
        buffer = gst_buffer_append(silence, buffer);
        GST_BUFFER_PTS(buffer) = pts > shift ? pts - shift : 0;
    }
    // Offsets count samples in the old buffer and no longer fit the changed data.
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
    if (GST_CLOCK_TIME_IS_VALID(duration))
        GST_BUFFER_DURATION(buffer)
            = early ? (duration > shift ? duration - shift : 0) : duration + shift;
    return buffer;
}

// Probe on a tee pad. Until a first buffer has gone out it drops what lies before time zero, then
// fits that first buffer to zero; from then on it only moves buffers back. Each pad has its own
// StartCut, and the two streams share just the value of zero.
GstPadProbeReturn cutAtZero(GstPad *pad, GstPadProbeInfo *info, gpointer user, bool sound)
{
    auto *cut = static_cast<StartCut *>(user);
    const GstClockTime zero = cut->zero;
    // A tee pushes the same buffer to its other pads, so the stamps may only be changed on a
    // writable one. The probe info must follow, since this call may give up the old buffer.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (cut->cut) {
        moveBack(buffer, zero);
        return GST_PAD_PROBE_OK;
    }
    GstClockTime running = GST_BUFFER_PTS(buffer);
    if (GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // Zero is a running time, so the stamp is converted by the pad's segment before the two
        // are compared.
        running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        gst_event_unref(event);
    }
    // A stamp that is unset or outside the segment cannot be placed against zero.
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return GST_PAD_PROBE_DROP;
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    const GstClockTime end = running + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
    // With zero at 5.000 s, a frame at 4.960 s lasting 33 ms ends at 4.993 s and is dropped; the
    // next ends at 5.026 s and is kept. The second test keeps a buffer without duration that
    // starts exactly at zero.
    if (end <= zero && running < zero)
        return GST_PAD_PROBE_DROP;
    if (sound) {
        buffer = alignSound(pad, buffer, running, zero);
    } else if (running != zero) {
        // The first frame stands for the picture at time zero.
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        // The frame at 4.993 s moves forward 7 ms to 5.000 s and now lasts 26 ms. A first frame at
        // 5.010 s is pulled back 10 ms and lasts that much longer.
        GST_BUFFER_PTS(buffer) = running < zero ? pts + (zero - running) : pts - (running - zero);
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        if (GST_CLOCK_TIME_IS_VALID(duration))
            GST_BUFFER_DURATION(buffer) = end > zero ? end - zero : 0;
    }
    moveBack(buffer, zero);
    // alignSound() may have returned another buffer, so the info is set once more.
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    cut->cut = true;
    return GST_PAD_PROBE_OK;
}

// A recording that fails (a full disk) or is being shut down answers the session's pushes with
// an error or "flushing", which the tee hands back to the camera and microphone: their sources
// would stop for good, freezing the previews and leaving nothing for the next recording. The
// branch's entry keeps whatever happens inside the branch to itself.
GstFlowReturn chainIsolated(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    gst_proxy_pad_chain_default(pad, parent, buffer);
    return GST_FLOW_OK;
}

GstFlowReturn chainListIsolated(GstPad *pad, GstObject *parent, GstBufferList *list)
{
    gst_proxy_pad_chain_list_default(pad, parent, list);
    return GST_FLOW_OK;
}

void isolateFromSession(GstPad *entry)
{
    gst_pad_set_chain_function(entry, chainIsolated);
    gst_pad_set_chain_list_function(entry, chainListIsolated);
}

// Travels with a preview QImage as its cleanup data. Copies of the image can outlive the callback,
// so the sample and its mapping must last as long as they do.
struct PreviewImage
{
    GstSample *sample = nullptr;
    GstMapInfo map {};
};

} // namespace

struct CameraRecorder::FrameStore
{
    CameraRecorder *owner = nullptr;
    mutable std::mutex mutex;
    QImage frame;
    std::atomic<bool> posted { false };

    // What the previews ask for; the first three guarded by mutex.
    QSize wanted; // empty: no preview is shown
    QSize source; // the camera's frame size, once known
    GstUtil::ObjectPtr<GstElement> sizeFilter; // the preview's scaler caps, of the session
    int appliedWidth = 0;
    std::atomic<bool> shown { false };
    // Streaming thread only: the slot of the last frame let through (previewRate slots a second).
    std::optional<GstClockTime> lastSlot;

    // Sets the preview's width for wanted and source: wide enough to fill the view without
    // bars at the frame's own proportions, even, never wider than the frame. Mutex held.
    void applySize()
    {
        if (!sizeFilter || wanted.isEmpty() || source.isEmpty())
            return;
        const double aspect = double(source.width()) / double(source.height());
        int width = std::max(wanted.width(), int(std::ceil(wanted.height() * aspect)));
        width = std::min(width, source.width());
        width += width & 1;
        if (width > source.width())
            width -= 2;
        width = std::max(width, 2);
        if (width == appliedWidth)
            return;
        appliedWidth = width;
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width,
            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        g_object_set(sizeFilter.get(), "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    // On the preview's entry, upstream of its queue: learns the frame size, and lets a frame
    // through only while a preview is shown and its slot of time has not had one yet.
    static GstPadProbeReturn onEntry(GstPad *, GstPadProbeInfo *info, gpointer user)
    {
        auto *store = static_cast<FrameStore *>(user);
        if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
            GstVideoInfo video;
            GstCaps *caps = nullptr;
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                gst_event_parse_caps(event, &caps);
                if (gst_video_info_from_caps(&video, caps)) {
                    std::lock_guard lock(store->mutex);
                    store->source = QSize(GST_VIDEO_INFO_WIDTH(&video),
                        GST_VIDEO_INFO_HEIGHT(&video) * GST_VIDEO_INFO_PAR_D(&video)
                            / std::max(1, GST_VIDEO_INFO_PAR_N(&video)));
                    store->applySize();
                }
            }
            return GST_PAD_PROBE_OK;
        }
        if (!store->shown.load(std::memory_order_relaxed))
            return GST_PAD_PROBE_DROP;
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        // A little slack, so that a 30 fps camera's every other frame starts a slot.
        const GstClockTime slot
            = (GST_BUFFER_PTS(buffer) + 5 * GST_MSECOND) * previewRate / GST_SECOND;
        if (store->lastSlot && *store->lastSlot == slot)
            return GST_PAD_PROBE_DROP;
        store->lastSlot = slot;
        return GST_PAD_PROBE_OK;
    }
};

// running tells whether a session exists, camera whether it has a picture; a session with just the
// microphone is running without a camera.
struct CameraRecorder::StartResult
{
    bool running = false;
    bool camera = false;
};

struct CameraRecorder::Gst
{
    struct Session
    {
        quint64 id = 0;
        QString key;
        bool hasCamera = false;
        GstElement *pipeline = nullptr;
        // Borrowed from the pipeline, which owns both tees. Null means the session lacks that
        // stream.
        GstElement *videoTee = nullptr;
        GstElement *audioTee = nullptr;
        std::unique_ptr<GstUtil::BusForwarder> bus;
        // Set by an error from outside the recording bins; gstStart() then builds a new session
        // even if the inputs are unchanged.
        std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);

        ~Session()
        {
            // The forwarder was built on the pipeline, so it goes while the pipeline still exists.
            // GStreamer requires the NULL state before the last reference to an element is
            // dropped.
            bus.reset();
            if (pipeline) {
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
            }
        }
    };

    struct Branch
    {
        quint64 id = 0;
        GstElement *bin = nullptr; // owned by the pipeline while added
        GstPad *videoTeePad = nullptr;
        GstPad *audioTeePad = nullptr;
        GstPad *videoSink = nullptr;
        GstPad *audioSink = nullptr;
        MovieLock lock; // released once the bin has let go of the file
    };

    std::unique_ptr<Session> session;
    std::unique_ptr<Branch> branch;

    void removeBranch()
    {
        if (!branch)
            return;
        auto release = [](GstElement *tee, GstPad *&teePad, GstPad *&sink) {
            if (teePad) {
                if (sink && gst_pad_is_linked(teePad))
                    gst_pad_unlink(teePad, sink);
                if (tee)
                    gst_element_release_request_pad(tee, teePad);
                gst_object_unref(teePad);
                teePad = nullptr;
            }
            if (sink) {
                gst_object_unref(sink);
                sink = nullptr;
            }
        };
        // Off the tees first: a branch that is shutting down refuses what is pushed into it as
        // "flushing", which a tee still linked to it would hand back to the camera or the
        // microphone, stopping it for good.
        release(session ? session->videoTee : nullptr, branch->videoTeePad, branch->videoSink);
        release(session ? session->audioTee : nullptr, branch->audioTeePad, branch->audioSink);
        if (branch->bin) {
            gst_element_set_state(branch->bin, GST_STATE_NULL);
            if (session)
                gst_bin_remove(GST_BIN(session->pipeline), branch->bin);
        }
        branch.reset();
    }
};

// What the waiting startRecording() receives: the clock reading at the movie's time zero if
// started, otherwise a reason that goes into lastError.
struct CameraRecorder::StartOutcome
{
    bool started = false;
    Clock::time_point moment;
    QString reason;
};

struct CameraRecorder::Waits
{
    // Raised by each start(); a start result with an older number is not published.
    quint64 sessionGen = 0;
    QFuture<void> startJob; // finishes once the last start() has been published
    // A start() came while a branch existed; branchGone() carries it out.
    bool restartPending = false;

    // The recording: Starting from the request until the first data reaches the file (or the
    // start fails), Stopping from stopRecording() until the movie is finished or given up.
    enum class Branch { None, Starting, Recording, Stopping };
    // Number of the latest recording, also part of its bin's name. Events with another number are
    // ignored.
    quint64 branchGen = 0;
    Branch branch = Branch::None;
    quint64 failedBranch = 0; // the recording whose failure lastError reports
    bool failedGenerically = false; // that failure was only a downstream push failing
    // Set only while a result is awaited. Whoever resolves a wait takes it out first, so a later
    // event finds it empty and cannot resolve it twice.
    std::optional<PendingWait<StartOutcome>> startWait;
    std::optional<PendingWait<bool>> stopWait;
};

CameraRecorder::CameraRecorder(QObject *parent)
    : QObject(parent)
    , m_queue(std::make_unique<SerialQueue>())
    , m_gst(std::make_unique<Gst>())
    , m_frames(std::make_shared<FrameStore>())
    , m_waits(std::make_unique<Waits>())
{
    m_frames->owner = this;
    m_waits->startJob = QtFuture::makeReadyFuture();
    // A replacement from the environment is known without GStreamer; cameras are looked for by
    // refreshDevices() or start(), so that making the object costs nothing.
    if (GstUtil::sourceFromEnvironment(cameraSourceVariable))
        setCameras(listed(discoverCameras()));
}

CameraRecorder::~CameraRecorder()
{
    // Queued jobs use this object and m_gst, so the queue is drained before either is taken apart.
    // The branch goes before the session, whose pipeline and tees removeBranch() needs.
    m_queue->drain();
    m_gst->removeBranch();
    m_gst->session.reset();
    m_queue.reset();
}

void CameraRecorder::setSelectedCameraID(const QString &id)
{
    if (m_selectedCameraID == id)
        return;
    m_selectedCameraID = id;
    Q_EMIT selectedCameraIDChanged(id);
}

void CameraRecorder::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged(running);
}

void CameraRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}

// Unlike the setters above it emits for an unchanged text too, so the same failure occurring twice
// is announced twice.
void CameraRecorder::setLastError(const QString &text)
{
    m_lastError = text;
    Q_EMIT lastErrorChanged(text);
}

void CameraRecorder::setCameras(const QList<CameraDevice> &cameras)
{
    if (cameras != m_cameras) {
        m_cameras = cameras;
        Q_EMIT camerasChanged();
    }
    setSelectedCameraID(CameraDevice::settledSelection(m_cameras, m_selectedCameraID));
}

QCoro::Task<> CameraRecorder::refreshDevices()
{
    const QPointer<CameraRecorder> self(this);
    SerialQueue queue;
    // The first use of GStreamer in a process may build its plugin registry: a second or more.
    const QFuture<QList<CameraDevice>> probe = queue.run([] {
        GstUtil::ensureInitialized();
        return listed(discoverCameras());
    });
    const QList<CameraDevice> cameras = co_await qCoro(probe).waitForFinished();
    if (self)
        setCameras(cameras);
}

QCoro::Task<CameraRecorder::Access> CameraRecorder::requestAccess()
{
    SerialQueue queue;
    const QFuture<Access> probe = queue.run([] {
        GstUtil::ensureInitialized();
        return Access { !discoverCameras().isEmpty(), defaultMicrophone().isValid() };
    });
    co_return co_await qCoro(probe).waitForFinished();
}

void CameraRecorder::start()
{
    // Rebuilding the session would take the pipeline away from under the recording, so the request
    // is kept for later.
    if (m_waits->branch != Waits::Branch::None) {
        m_waits->restartPending = true;
        return;
    }
    const QString selected = m_selectedCameraID;
    const quint64 sessionId = ++m_waits->sessionGen;
    QFuture<StartResult> job
        = m_queue->run([this, selected, sessionId] { return gstStart(selected, sessionId); });
    // The stored future is that of the continuation, so once startJob has finished, isRunning and
    // lastError are already up to date, which startRecording() relies on.
    m_waits->startJob = job.then(this, [this, sessionId](StartResult result) {
        if (sessionId != m_waits->sessionGen)
            return;
        if (!result.camera)
            setLastError(noCameraText);
        setRunning(result.running);
    });
}

CameraRecorder::StartResult CameraRecorder::gstStart(const QString &selected, quint64 sessionId)
{
    GstUtil::ensureInitialized();
    const QList<CameraChoice> cameras = discoverCameras();
    Input camera;
    for (const CameraChoice &choice : cameras) {
        if (!selected.isEmpty() && choice.camera.uniqueID == selected)
            camera = choice.input;
    }
    if (!camera.isValid() && !cameras.isEmpty())
        camera = cameras.first().input;
    const Input mic = defaultMicrophone();

    const QString key = camera.key + QChar(0) + mic.key;
    if (m_gst->session && m_gst->session->key == key && !m_gst->session->failed->load())
        return { true, m_gst->session->hasCamera };
    m_gst->session.reset();

    auto build = [&](const Input &video, const Input &audio) -> std::unique_ptr<Gst::Session> {
        if (!video.isValid() && !audio.isValid())
            return nullptr;
        auto session = std::make_unique<Gst::Session>();
        session->id = sessionId;
        session->key = key;
        session->pipeline = gst_pipeline_new("camera-session");
        gst_object_ref_sink(session->pipeline);
        GstBin *bin = GST_BIN(session->pipeline);
        QString error;
        if (video.isValid()) {
            GstElement *source = makeSource(video, "camera", &error);
            if (!source)
                return nullptr;
            GstElement *tee = gst_element_factory_make("tee", "video-tee");
            g_object_set(tee, "allow-not-linked", TRUE, nullptr);
            // The camera hands over frames in the encoder's format where it offers it, else in
            // its own choice, as before.
            GstElement *prefer = gst_element_factory_make("capsfilter", "camera-format");
            if (prefer) {
                GstCaps *caps = gst_caps_from_string("video/x-raw,format=I420; video/x-raw");
                g_object_set(prefer, "caps", caps, nullptr);
                gst_caps_unref(caps);
            }
            // Frames go out as captured, scaled to the size the previews are shown at (see
            // FrameStore); previews mirror them as they paint (paintPreview), which costs nothing
            // there, where the frame is scaled anyway.
            GstElement *preview = gst_parse_bin_from_description(
                "queue name=preview-queue leaky=downstream max-size-buffers=2 max-size-bytes=0"
                " max-size-time=0"
                " ! videoconvertscale ! capsfilter name=preview-size"
                " ! video/x-raw,format=BGRx"
                " ! appsink name=preview max-buffers=1 drop=true sync=false"
                " enable-last-sample=false",
                TRUE, nullptr);
            if (!tee || !preview || !prefer) {
                for (GstElement *e : { source, tee, preview, prefer }) {
                    if (e)
                        gst_object_unref(e);
                }
                return nullptr;
            }
            gst_bin_add_many(bin, source, prefer, tee, preview, nullptr);
            if (!gst_element_link_many(source, prefer, tee, preview, nullptr))
                return nullptr;
            if (GstElement *entry = gst_bin_get_by_name(GST_BIN(preview), "preview-queue")) {
                GstPad *pad = gst_element_get_static_pad(entry, "sink");
                gst_pad_add_probe(pad,
                    GstPadProbeType(
                        GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    &FrameStore::onEntry, m_frames.get(), nullptr);
                gst_object_unref(pad);
                gst_object_unref(entry);
            }
            {
                std::lock_guard lock(m_frames->mutex);
                m_frames->sizeFilter.reset(gst_bin_get_by_name(GST_BIN(preview), "preview-size"));
                m_frames->source = QSize();
                m_frames->appliedWidth = 0;
            }
            GstElement *sink = gst_bin_get_by_name(GST_BIN(preview), "preview");
            GstAppSinkCallbacks callbacks {};
            callbacks.new_sample = [](GstAppSink *appsink, gpointer user) -> GstFlowReturn {
                auto *store = static_cast<FrameStore *>(user);
                GstSample *sample = gst_app_sink_pull_sample(appsink);
                if (!sample)
                    return GST_FLOW_OK;
                GstVideoInfo info;
                GstBuffer *buffer = gst_sample_get_buffer(sample);
                auto *held = new PreviewImage { sample, {} };
                if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
                    || !gst_buffer_map(buffer, &held->map, GST_MAP_READ)) {
                    gst_sample_unref(sample);
                    delete held;
                    return GST_FLOW_OK;
                }
                // The image reads the mapped buffer in place; the last reference releases it.
                QImage frame(
                    static_cast<const uchar *>(held->map.data), GST_VIDEO_INFO_WIDTH(&info),
                    GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                    QImage::Format_RGB32,
                    [](void *p) {
                        auto *h = static_cast<PreviewImage *>(p);
                        gst_buffer_unmap(gst_sample_get_buffer(h->sample), &h->map);
                        gst_sample_unref(h->sample);
                        delete h;
                    },
                    held);
                {
                    std::lock_guard lock(store->mutex);
                    store->frame = std::move(frame);
                }
                if (!store->posted.exchange(true)) {
                    QMetaObject::invokeMethod(
                        store->owner, [owner = store->owner] { owner->previewFrameArrived(); },
                        Qt::QueuedConnection);
                }
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m_frames.get(), nullptr);
            gst_object_unref(sink);
            session->videoTee = tee;
            session->hasCamera = true;
        }
        if (audio.isValid()) {
            GstElement *source = makeSource(audio, "microphone", &error);
            if (!source)
                return nullptr;
            GstElement *tee = gst_element_factory_make("tee", "audio-tee");
            g_object_set(tee, "allow-not-linked", TRUE, nullptr);
            gst_bin_add_many(bin, source, tee, nullptr);
            if (!gst_element_link(source, tee))
                return nullptr;
            session->audioTee = tee;
        }
        const std::shared_ptr<std::atomic<bool>> failed = session->failed;
        session->bus = std::make_unique<GstUtil::BusForwarder>(
            session->pipeline, this,
            [this, sessionId](GstMessage *message) { handleBusMessage(sessionId, message); },
            [failed](GstMessage *message) {
                if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR
                    && !branchOf(GST_MESSAGE_SRC(message)))
                    failed->store(true);
            });
        if (gst_element_set_state(session->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return nullptr;
        GstState state = GST_STATE_NULL;
        if (gst_element_get_state(session->pipeline, &state, nullptr, 3 * GST_SECOND)
                == GST_STATE_CHANGE_FAILURE
            || failed->load())
            return nullptr;
        return session;
    };

    // A microphone or camera that cannot be opened is left out rather than failing the session.
    std::unique_ptr<Gst::Session> session = build(camera, mic);
    if (!session && mic.isValid())
        session = build(camera, Input {});
    if (!session && camera.isValid())
        session = build(Input {}, mic);
    m_gst->session = std::move(session);
    return { m_gst->session != nullptr, m_gst->session && m_gst->session->hasCamera };
}

void CameraRecorder::setPreviewSize(QSize size)
{
    if (size.isEmpty())
        size = QSize();
    if (size == m_previewSize)
        return;
    m_previewSize = size;
    std::lock_guard lock(m_frames->mutex);
    m_frames->wanted = size;
    m_frames->shown.store(!size.isEmpty());
    m_frames->applySize();
}

void CameraRecorder::previewFrameArrived()
{
    // Cleared before the frame is read: a frame landing in between posts another call, whereas
    // clearing afterwards could leave the newest frame unannounced.
    m_frames->posted.store(false);
    Q_EMIT previewFrameChanged(latestFrame());
}

// The copy shares its pixels with the stored image, so the lock is held only briefly. Before the
// first frame the image is null.
QImage CameraRecorder::latestFrame() const
{
    std::lock_guard lock(m_frames->mutex);
    return m_frames->frame;
}

void CameraRecorder::paintPreview(QPainter &painter, const QImage &frame, const QRect &target)
{
    const QRect source = aspectFillSource(frame.size(), target.size());
    if (source.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Mirrored, as the student expects to see themselves.
    painter.translate(target.x() + target.width(), target.y());
    // After the move to the right edge, x = 0 is the target's right side and x = width its left,
    // so the flipped picture still covers exactly the target.
    painter.scale(-1, 1);
    painter.drawImage(QRect(0, 0, target.width(), target.height()), frame, source);
    painter.restore();
}

// Gives the centred part of the frame that fills the view undistorted. The larger ratio wins:
// 1280x720 in a 300x300 view gives max(0.234, 0.417), so 720x720 pixels are taken, starting at x =
// 280.
QRect CameraRecorder::aspectFillSource(QSize frame, QSize view)
{
    if (frame.isEmpty() || view.isEmpty())
        return {};
    const double scale
        = std::max(double(view.width()) / frame.width(), double(view.height()) / frame.height());
    // The limit keeps rounding from reaching past the frame's edge.
    const int w = std::min(frame.width(), int(std::lround(view.width() / scale)));
    const int h = std::min(frame.height(), int(std::lround(view.height() / scale)));
    return QRect((frame.width() - w) / 2, (frame.height() - h) / 2, w, h);
}

// Sorts errors by origin: one from a recording bin concerns that recording and leaves the session
// running, while another one ends the session if it is the current one.
void CameraRecorder::handleBusMessage(quint64 sessionId, GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return;
    const QString text = GstUtil::messageText(message);
    if (const auto branch = branchOf(GST_MESSAGE_SRC(message))) {
        branchFailed(*branch, text, GstUtil::isFlowError(message));
        return;
    }
    if (sessionId != m_waits->sessionGen)
        return;
    setLastError(QStringLiteral("Camera session stopped: ") + text);
    setRunning(false);
}

QCoro::Task<std::optional<Clock::time_point>> CameraRecorder::startRecording(QString path)
{
    QPointer<CameraRecorder> self(this);
    if (m_waits->branch != Waits::Branch::None)
        co_return std::nullopt;
    if (!m_waits->startJob.isFinished()) {
        const bool started = co_await finishedWithin(m_waits->startJob, m_timing.startLimit);
        if (!self)
            co_return std::nullopt;
        if (!started) {
            setLastError(recordingPrefix + QStringLiteral("the camera did not start in time."));
            co_return std::nullopt;
        }
    }
    if (!m_isRunning || m_waits->branch != Waits::Branch::None)
        co_return std::nullopt;

    const quint64 id = ++m_waits->branchGen;
    m_waits->branch = Waits::Branch::Starting;
    PendingWait<StartOutcome> wait;
    m_waits->startWait = wait;
    m_queue->run([this, id, path] { return gstAddBranch(id, path); })
        .then(this, [this, id](const QString &error) {
            if (!error.isEmpty())
                branchFailed(id, error);
        });
    // Built apart from the co_await: g++ 12 destroys temporaries inside one twice.
    const StartOutcome timedOut { false, {},
        QStringLiteral("no recorded data reached the file in time.") };
    const StartOutcome outcome = co_await waitWithin(wait, m_timing.startLimit, timedOut);
    if (!self)
        co_return std::nullopt;
    m_waits->startWait.reset();
    if (outcome.started) {
        // It may have failed in the meantime; lastError then already says why.
        if (m_waits->branchGen != id || m_waits->branch != Waits::Branch::Recording)
            co_return std::nullopt;
        // This recording works: the failure of an earlier one (a full disk) is no longer news.
        if (m_lastError.startsWith(recordingPrefix))
            setLastError({});
        setRecording(true);
        co_return outcome.moment;
    }
    setLastError(recordingPrefix + outcome.reason);
    co_await tearDownBranch(id, true);
    if (!self)
        co_return std::nullopt;
    MovieLock::removeIfEmpty(path);
    branchGone();
    co_return std::nullopt;
}

// Call this only once the teardown has been queued: a postponed start() queues its job here and
// may replace the session the branch hangs in.
void CameraRecorder::branchGone()
{
    m_waits->branch = Waits::Branch::None;
    setRecording(false);
    if (m_waits->restartPending) {
        m_waits->restartPending = false;
        start();
    }
}

QString CameraRecorder::gstAddBranch(quint64 branchId, const QString &path)
{
    Gst::Session *session = m_gst->session.get();
    if (!session)
        return QStringLiteral("the camera is not running.");
    if (m_gst->branch)
        m_gst->removeBranch();
    // Taken before the file sink opens the file, so that no repair ever sees it unheld.
    MovieLock lock = MovieLock::forRecording(path);
    if (lock.outcome() == MovieLock::Outcome::busy)
        return QStringLiteral("another recording is writing this movie.");
    // Said here: a file sink that fails to open its file inside the running session can leave
    // the session's own state change failed, stopping the camera and the previews.
    if (lock.outcome() == MovieLock::Outcome::unopened)
        return lock.openError();

    QStringList parts;
    if (session->videoTee) {
        // H.264 needs an even picture size: drop an odd last column or row.
        QString crop;
        GstPad *teeSink = gst_element_get_static_pad(session->videoTee, "sink");
        if (GstCaps *caps = gst_pad_get_current_caps(teeSink)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)
                && (GST_VIDEO_INFO_WIDTH(&info) % 2 || GST_VIDEO_INFO_HEIGHT(&info) % 2)) {
                crop = QStringLiteral(" ! videocrop right=%1 bottom=%2")
                           .arg(GST_VIDEO_INFO_WIDTH(&info) % 2)
                           .arg(GST_VIDEO_INFO_HEIGHT(&info) % 2);
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(teeSink);
        // Leaky entry queues: a stalled writer drops recorded frames instead of freezing the
        // previews and the microphone.
        parts.append(
            QStringLiteral("queue name=vq leaky=downstream max-size-buffers=0 max-size-bytes=0"
                           " max-size-time=2000000000%1 ! videoconvert ! video/x-raw,format=I420"
                           " ! x264enc tune=zerolatency speed-preset=veryfast bitrate=2500"
                           " key-int-max=60 ! video/x-h264,profile=high ! h264parse ! queue"
                           " ! mux.")
                .arg(crop));
    }
    if (session->audioTee) {
        parts.append(
            QStringLiteral("queue name=aq leaky=downstream max-size-buffers=0 max-size-bytes=0"
                           " max-size-time=2000000000 ! audioconvert ! audioresample"
                           " ! avenc_aac bitrate=128000 ! aacparse ! queue ! mux."));
    }
    // Fragments of one second, each written through to the file as it is made, keep all but
    // the last moments of a movie when the process dies before the movie is finished.
    parts.append(QStringLiteral("qtmux name=mux fragment-duration=1000"
                                " ! filesink name=file sync=false async=false"
                                " buffer-mode=unbuffered"));

    GError *parseError = nullptr;
    GstElement *bin = gst_parse_bin_from_description(
        parts.join(QChar(' ')).toUtf8().constData(), FALSE, &parseError);
    if (!bin || parseError) {
        const QString text = parseError ? QString::fromUtf8(parseError->message)
                                        : QStringLiteral("the recorder cannot be built.");
        g_clear_error(&parseError);
        if (bin)
            gst_object_unref(bin);
        return text;
    }
    const QByteArray name = (QString(branchPrefix) + QString::number(branchId)).toUtf8();
    gst_object_set_name(GST_OBJECT(bin), name.constData());

    auto branch = std::make_unique<Gst::Branch>();
    branch->id = branchId;
    branch->bin = bin;
    branch->lock = std::move(lock);
    auto ghost = [bin](const char *element, const char *padName) -> GstPad * {
        GstElement *queue = gst_bin_get_by_name(GST_BIN(bin), element);
        GstPad *target = gst_element_get_static_pad(queue, "sink");
        GstPad *pad = gst_ghost_pad_new(padName, target);
        gst_object_unref(target);
        gst_object_unref(queue);
        isolateFromSession(pad);
        gst_element_add_pad(bin, pad);
        return GST_PAD(gst_object_ref(pad));
    };
    if (session->videoTee)
        branch->videoSink = ghost("vq", "video");
    if (session->audioTee)
        branch->audioSink = ghost("aq", "audio");

    GstElement *file = gst_bin_get_by_name(GST_BIN(bin), "file");
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    struct ProbeData
    {
        CameraRecorder *owner;
        quint64 id;
        Clock::time_point zeroMoment; // set before any data flows
        bool sawBuffer = false;
    };
    auto *probeData = new ProbeData { this, branchId, {} };
    GstPad *fileSink = gst_element_get_static_pad(file, "sink");
    gst_pad_add_probe(
        fileSink,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
            | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad *, GstPadProbeInfo *info, gpointer user) -> GstPadProbeReturn {
            auto *data = static_cast<ProbeData *>(user);
            CameraRecorder *owner = data->owner;
            const quint64 id = data->id;
            if (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
                if (!data->sawBuffer) {
                    data->sawBuffer = true;
                    const Clock::time_point zero = data->zeroMoment;
                    QMetaObject::invokeMethod(
                        owner, [owner, id, zero] { owner->branchStarted(id, zero); },
                        Qt::QueuedConnection);
                }
            } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
                QMetaObject::invokeMethod(
                    owner, [owner, id] { owner->branchFinished(id); }, Qt::QueuedConnection);
            }
            return GST_PAD_PROBE_OK;
        },
        probeData, [](gpointer p) { delete static_cast<ProbeData *>(p); });
    gst_object_unref(fileSink);
    gst_object_unref(file);

    gst_bin_add(GST_BIN(session->pipeline), bin);
    m_gst->branch = std::move(branch);
    Gst::Branch *b = m_gst->branch.get();
    if (!gst_element_sync_state_with_parent(bin))
        return QStringLiteral("the movie file cannot be opened.");
    // Time zero is now: every buffer still to come from the sources ends after it, so each
    // stream's cut falls inside the data this branch receives.
    GstClock *clock = gst_element_get_clock(session->pipeline);
    if (!clock)
        return QStringLiteral("the camera is not running.");
    const GstClockTime zero
        = gst_clock_get_time(clock) - gst_element_get_base_time(session->pipeline);
    probeData->zeroMoment = Clock::now();
    gst_object_unref(clock);
    auto link = [zero](GstElement *tee, GstPad *sink, GstPad *&teePad, bool sound) {
        teePad = gst_element_request_pad_simple(tee, "src_%u");
        if (!teePad)
            return false;
        gst_pad_add_probe(teePad, GST_PAD_PROBE_TYPE_BUFFER,
            sound ? GstPadProbeCallback([](GstPad *pad, GstPadProbeInfo *info, gpointer user) {
                return cutAtZero(pad, info, user, true);
            })
                  : GstPadProbeCallback([](GstPad *pad, GstPadProbeInfo *info, gpointer user) {
                        return cutAtZero(pad, info, user, false);
                    }),
            new StartCut { zero }, [](gpointer p) { delete static_cast<StartCut *>(p); });
        return gst_pad_link(teePad, sink) == GST_PAD_LINK_OK;
    };
    if (session->videoTee && !link(session->videoTee, b->videoSink, b->videoTeePad, false))
        return QStringLiteral("the camera picture cannot be recorded.");
    if (session->audioTee && !link(session->audioTee, b->audioSink, b->audioTeePad, true))
        return QStringLiteral("the microphone cannot be recorded.");
    return {};
}

void CameraRecorder::branchStarted(quint64 branchId, Clock::time_point moment)
{
    // Too late if a newer recording exists or the start was already given up, stopped or failed.
    if (branchId != m_waits->branchGen || !m_waits->startWait)
        return;
    // Recording from here on, before the waiting start resumes: a failure in between is then a
    // failure of the recording, not lost.
    m_waits->branch = Waits::Branch::Recording;
    const PendingWait<StartOutcome> wait = *std::exchange(m_waits->startWait, std::nullopt);
    wait.resolve(StartOutcome { true, moment, {} });
}

// The end of stream reached the file. Depending on the state it is a failed start, the awaited end
// of a stop, or a stream that ended by itself.
void CameraRecorder::branchFinished(quint64 branchId)
{
    if (branchId != m_waits->branchGen)
        return;
    switch (m_waits->branch) {
    case Waits::Branch::None:
        return;
    case Waits::Branch::Starting:
        if (m_waits->startWait) {
            const PendingWait<StartOutcome> wait = *std::exchange(m_waits->startWait, std::nullopt);
            wait.resolve(StartOutcome { false, {}, QStringLiteral("the stream ended at once.") });
        }
        return;
    case Waits::Branch::Stopping:
        if (m_waits->stopWait) {
            const PendingWait<bool> wait = *std::exchange(m_waits->stopWait, std::nullopt);
            wait.resolve(true);
        }
        return;
    case Waits::Branch::Recording:
        // The stream ended by itself: the movie is finished.
        m_waits->branch = Waits::Branch::Stopping;
        // The lambda object is gone after this statement while its coroutine runs on, so self and
        // id are parameters, which the coroutine keeps, and not captures.
        [](QPointer<CameraRecorder> self, quint64 id) -> QCoro::Task<> {
            co_await self->tearDownBranch(id, true);
            if (self)
                self->branchGone();
        }(this, branchId);
        return;
    }
}

// While starting, the failure goes to the waiting startRecording(), which sets lastError and tears
// down. While recording, both happen here. While stopping, the waiting stopRecording() is
// released. A generic failure may be a mere consequence of another one.
void CameraRecorder::branchFailed(quint64 branchId, const QString &reason, bool generic)
{
    if (branchId != m_waits->branchGen)
        return;
    switch (m_waits->branch) {
    case Waits::Branch::None:
        return;
    case Waits::Branch::Starting: {
        if (!m_waits->startWait)
            return;
        const auto fail = [this, branchId](const QString &why) {
            if (branchId != m_waits->branchGen || !m_waits->startWait)
                return;
            const PendingWait<StartOutcome> wait = *std::exchange(m_waits->startWait, std::nullopt);
            wait.resolve(StartOutcome { false, {}, why });
        };
        // A generic push failure is usually followed at once by the error of the element that
        // met the real cause (a full disk): give that one a moment to say why.
        if (!generic) {
            fail(reason);
            return;
        }
        // When the timer fires, the recording may have been replaced, may have failed with a
        // better reason, which leaves startWait empty, or may have begun.
        QTimer::singleShot(genericFailureGrace, this, [this, fail, branchId, reason] {
            if (branchId != m_waits->branchGen)
                return;
            if (m_waits->startWait)
                fail(reason);
            else if (m_waits->branch == Waits::Branch::Recording)
                branchFailed(branchId, reason, true); // the recording began meanwhile
        });
        return;
    }
    case Waits::Branch::Stopping:
        // The first failure of a recording says why and those it causes say nothing more, but
        // a real cause that arrives after a generic push failure replaces it.
        if (m_waits->failedBranch != branchId || (m_waits->failedGenerically && !generic)) {
            setLastError(recordingPrefix + reason);
            m_waits->failedGenerically = generic;
        }
        m_waits->failedBranch = branchId;
        if (m_waits->stopWait) {
            const PendingWait<bool> wait = *std::exchange(m_waits->stopWait, std::nullopt);
            // With false, stopRecording() no longer waits for the movie's end and does not wait
            // for the teardown either.
            wait.resolve(false);
        }
        return;
    case Waits::Branch::Recording:
        setLastError(recordingPrefix + reason);
        m_waits->failedBranch = branchId;
        m_waits->failedGenerically = generic;
        m_waits->branch = Waits::Branch::Stopping;
        [](QPointer<CameraRecorder> self, quint64 id) -> QCoro::Task<> {
            // With false the removal is only queued and branchGone() follows at once.
            co_await self->tearDownBranch(id, false);
            if (self)
                self->branchGone();
        }(this, branchId);
        return;
    }
}

// Queues the removal and, if asked, waits for it up to the stop limit. When the time runs out the
// job stays queued.
QCoro::Task<> CameraRecorder::tearDownBranch(quint64 branchId, bool wait)
{
    QFuture<void> job = m_queue->run([this, branchId] { gstRemoveBranch(branchId); });
    if (wait)
        co_await finishedWithin(job, m_timing.stopLimit);
}

void CameraRecorder::gstRemoveBranch(quint64 branchId)
{
    // The id keeps a late removal from taking down a newer recording; a second removal of the same
    // one does nothing.
    if (m_gst->branch && m_gst->branch->id == branchId)
        m_gst->removeBranch();
}

// A running recording gets its end of stream, is awaited until that reaches the file, and is then
// torn down. A call during a start cancels it without waiting for the teardown.
QCoro::Task<> CameraRecorder::stopRecording()
{
    QPointer<CameraRecorder> self(this);
    switch (m_waits->branch) {
    case Waits::Branch::None:
        co_return;
    case Waits::Branch::Starting:
        // The starter sees the failure and tears the branch down.
        if (m_waits->startWait) {
            const PendingWait<StartOutcome> wait = *std::exchange(m_waits->startWait, std::nullopt);
            wait.resolve(StartOutcome { false, {}, QStringLiteral("stopped before it started.") });
        }
        co_return;
    case Waits::Branch::Stopping:
        // A second call waits along with the first. Without a stopWait the branch is already being
        // torn down, and the call returns at once.
        if (m_waits->stopWait) {
            const QFuture<bool> other = m_waits->stopWait->future();
            co_await finishedWithin(other, m_timing.stopLimit);
        }
        co_return;
    case Waits::Branch::Recording:
        break;
    }
    const quint64 id = m_waits->branchGen;
    // Set before the end of stream is sent, so branchFinished() takes it for the requested stop
    // and not for a stream that ended by itself.
    m_waits->branch = Waits::Branch::Stopping;
    PendingWait<bool> wait;
    m_waits->stopWait = wait;
    m_queue->run([this, id] { gstSendEndOfStream(id); });
    const bool finished = co_await waitWithin(wait, m_timing.stopLimit, false);
    if (!self)
        co_return;
    m_waits->stopWait.reset();
    // When the movie never finished (a stalled writer), the branch is torn down in the
    // background; the fragments already written stay playable.
    co_await tearDownBranch(id, finished);
    if (!self)
        co_return;
    branchGone();
}

void CameraRecorder::gstSendEndOfStream(quint64 branchId)
{
    Gst::Branch *branch = m_gst->branch.get();
    if (!branch || branch->id != branchId)
        return;
    // Once the tee pad is idle, cut the branch off and let the end of stream finish the movie.
    auto endBranch = [](GstPad *teePad, GstPad *sink) {
        if (!teePad || !sink)
            return;
        // An idle probe runs while no buffer is passing through the pad, possibly within this very
        // call, so the unlinking does not interrupt a push. It holds its own reference to the sink
        // pad.
        gst_pad_add_probe(
            teePad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *pad, GstPadProbeInfo *, gpointer user) -> GstPadProbeReturn {
                auto *target = static_cast<GstPad *>(user);
                // The tee goes on feeding its other pads; this one stays with it, unlinked, until
                // removeBranch() releases it.
                gst_pad_unlink(pad, target);
                gst_pad_send_event(target, gst_event_new_eos());
                return GST_PAD_PROBE_REMOVE;
            },
            gst_object_ref(sink), [](gpointer p) { gst_object_unref(p); });
    };
    endBranch(branch->videoTeePad, branch->videoSink);
    endBranch(branch->audioTeePad, branch->audioSink);
}
