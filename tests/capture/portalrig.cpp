/*
 * Builds a private screen-casting setup: daemons and a portal run as child processes, while the
 * shared screen is a PipeWire stream inside the test process. When a consumer makes that stream
 * run, a timer triggers graph cycles, and a cycle with something to send fills one buffer. The
 * stream's callbacks run on the PipeWire loop's thread; the test thread changes their state only
 * under the loop's lock and reads the counters as atomics. start() has to succeed before a portal
 * is started or the picture is changed, since both need the running loop and the node's ID.
 */
#include "portalrig.h"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char nodeName[] = "kestova-test-screen";
constexpr int width = 640;
constexpr int height = 480;
constexpr int stride = width * 4;
constexpr int maxRate = 15;

// Asks with SIGTERM first and kills after 2 s, so a stuck child holds up the test for about 4 s at
// most. A process that was never started is left alone.
void stopChild(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// Polls every 50 ms and checks at least once, even with ms at 0. The limit is looked at only
// between checks, so a slow check can overrun it. The calling thread sleeps here and runs no Qt
// events.
template <typename Check> bool waitFor(Check check, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!check()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Returns a connected descriptor that the caller owns, or -1. SOCK_CLOEXEC keeps the child
// processes started later from inheriting the connection.
int connectTo(const QString &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(
        address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(socketPath).constData());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Without a session bus there is no interface object, and the answer is false, the same as for a
// name nobody owns.
bool portalOnBus()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"));
}

} // namespace

// The shared screen, made as a portal back end makes it: a PipeWire stream of our own that
// drives the graph and sends a frame when it has one.
struct PortalRig::Node
{
    // These stay null until start() reaches them, and the destructor tests each one, so a start
    // that failed halfway can still be torn down.
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener {};
    spa_source *timer = nullptr;
    int fd = -1;

    // Under the loop's lock.
    Frames frames = Frames::onChange;
    quint32 colour = 0xffff0000; // BGRx in memory: 0xXXRRGGBB
    bool streaming = false;
    bool owedFirstFrame = true; // a fresh back end sends the whole picture at its first cast
    // The first cast's picture goes again until the picture changes: a consumer still starting
    // up misses a single frame, as it would miss the back end's first one.
    bool repeating = false;
    bool pending = false; // a changed picture to send

    // Written on the loop's thread and read from the test's thread without the lock, hence atomic.
    // The ID stays SPA_ID_INVALID until a state change finds that the daemon has assigned one.
    std::atomic<quint32> nodeID { SPA_ID_INVALID };
    std::atomic<int> casts { 0 };
    std::atomic<int> pauses { 0 };
    std::atomic<int> sent { 0 };
    std::atomic<int> lost { 0 };

    // The loop stops first so that no callback runs during the teardown. After that each object
    // goes before the one it was made from: stream, core, context, loop.
    ~Node()
    {
        if (loop)
            pw_thread_loop_stop(loop);
        if (stream)
            pw_stream_destroy(stream);
        if (timer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
        if (fd >= 0 && !core)
            ::close(fd);
    }

    // Loop thread: fills a free buffer with the picture and hands it on, or loses the frame.
    void send()
    {
        // No free buffer means the consumer still holds them all. onProcess() has already cleared
        // pending, so a lost change is not tried again by itself.
        pw_buffer *b = pw_stream_dequeue_buffer(stream);
        if (!b) {
            ++lost; // the back ends' "pipewire: no buffer to queue"
            return;
        }
        spa_data &data = b->buffer->datas[0];
        if (auto *pixels = static_cast<quint32 *>(data.data))
            std::fill(pixels, pixels + width * height, colour);
        data.chunk->offset = 0;
        // 640 × 4 × 480 = 1,228,800 bytes, the same size that onParamChanged() asks for each
        // buffer.
        data.chunk->size = stride * height;
        data.chunk->stride = stride;
        pw_stream_queue_buffer(stream, b);
        ++sent;
    }

    // Call with the loop's lock held or from one of its callbacks. With soon the timer first fires
    // after 1 ns, practically at once.
    void schedule(bool soon)
    {
        timespec value { 0, soon ? 1 : 0 };
        // At 15 frames a second the interval is 66,666,666 ns, about 67 ms. A zero interval makes
        // the timer fire once, which is enough for a single changed picture.
        timespec interval { 0,
            frames == Frames::continuous ? 1000000000 / maxRate
                : repeating              ? 250000000
                                         : 0 };
        // Without a reason to run, both pointers are null and the timer is disarmed.
        const bool run = soon || frames == Frames::continuous || repeating;
        pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, run ? &value : nullptr,
            run ? &interval : nullptr, false);
    }

    // A repeating picture becomes pending again on each tick, because onProcess() clears the flag
    // with every frame. As the graph's driver, the stream has to trigger the cycle itself; the
    // frame is then sent from onProcess().
    static void onTimer(void *data, uint64_t)
    {
        auto *node = static_cast<Node *>(data);
        node->pending = node->pending || node->repeating;
        if (node->streaming && (node->pending || node->frames == Frames::continuous))
            pw_stream_trigger_process(node->stream);
    }

    static void onProcess(void *data)
    {
        auto *node = static_cast<Node *>(data);
        // A cycle may come with nothing new to show, so the reason to send is checked again here.
        // In Frames::none a pending picture is left unsent.
        if (node->frames == Frames::none || !(node->pending || node->frames == Frames::continuous))
            return;
        node->pending = false;
        node->send();
    }

    // Reduces the stream's states to streaming or not and acts only when that changes. Connecting
    // and the first pause are both "not streaming", so they count as neither a cast nor a pause.
    static void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *node = static_cast<Node *>(data);
        if (node->nodeID == SPA_ID_INVALID)
            node->nodeID = pw_stream_get_node_id(node->stream);
        const bool streaming = state == PW_STREAM_STATE_STREAMING;
        if (streaming == node->streaming)
            return;
        node->streaming = streaming;
        if (!streaming) {
            ++node->pauses;
            node->repeating = false;
            node->schedule(false);
            return;
        }
        ++node->casts;
        // Later casts see nothing of what changed before them.
        node->pending = std::exchange(node->owedFirstFrame, false);
        // Example for Frames::onChange: the first cast finds the picture owed, sends it at once
        // and again every 250 ms. The second cast finds nothing owed, so the timer is disarmed
        // until setColour() brings a new picture.
        node->repeating = node->pending && node->frames == Frames::onChange;
        node->schedule(node->pending);
    }

    // Answers the agreed format with the buffers to use. A null param means that the format was
    // cleared, and there is nothing to answer.
    static void onParamChanged(void *data, uint32_t id, const spa_pod *param)
    {
        auto *node = static_cast<Node *>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        // The built parameters live in this array, so it has to last until
        // pw_stream_update_params() returns.
        uint8_t bytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod *params[1];
        // A few buffers, as a back end offers: a consumer that holds on to them starves it.
        params[0] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
                SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 32),
                SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
                SPA_POD_Int(stride * height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
                SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        pw_stream_update_params(node->stream, params, 1);
    }

    // Takes over the connected socket and returns the reason for a failure, or the empty text.
    // Everything is set up before the loop's thread starts, so the callbacks never meet a
    // half-built node.
    QString start(int socketFd)
    {
        fd = socketFd;
        pw_init(nullptr, nullptr);
        loop = pw_thread_loop_new("test-screen", nullptr);
        context = loop ? pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0) : nullptr;
        if (!context)
            return QStringLiteral("no PipeWire context");
        pw_thread_loop_lock(loop);
        core = pw_context_connect_fd(context, fd, nullptr, 0);
        if (!core) {
            pw_thread_loop_unlock(loop);
            return QStringLiteral("cannot connect the test node to pipewire");
        }
        timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), &Node::onTimer, this);
        stream = pw_stream_new(core, nodeName,
            pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_NAME,
                nodeName, nullptr));
        // The stream keeps a pointer to this table instead of a copy, so the table has to outlive
        // this call; static storage sees to that.
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &Node::onStateChanged;
            e.param_changed = &Node::onParamChanged;
            e.process = &Node::onProcess;
            return e;
        }();
        pw_stream_add_listener(stream, &listener, &events, this);

        uint8_t bytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        spa_rectangle size = SPA_RECTANGLE(width, height);
        // A rate of 0/1 is how a format says that frames come at no fixed rate; the real limit is
        // in maxFramerate, offered from 1 to 15.
        spa_fraction variable = SPA_FRACTION(0, 1);
        spa_fraction most = SPA_FRACTION(maxRate, 1);
        spa_fraction least = SPA_FRACTION(1, 1);
        const spa_pod *params[1];
        // A screen's stream: one size, a variable rate up to a most.
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
            SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most)));
        // DRIVER lets the timer decide when a cycle runs, and MAP_BUFFERS gives send() a pointer
        // to write pixels through. RT_PROCESS is not set, so onProcess() runs on the loop's own
        // thread and can use the locked fields; adding that flag would move it to the data thread
        // and break this.
        const int res = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        pw_thread_loop_unlock(loop);
        if (res < 0)
            return QStringLiteral("the test node does not connect");
        if (pw_thread_loop_start(loop) < 0)
            return QStringLiteral("the test node's loop does not start");
        return {};
    }

    // Runs the change at once on the calling thread while the callbacks are held off, so it may
    // capture locals by reference. It needs the loop made by start().
    template <typename Change> void change(Change change)
    {
        pw_thread_loop_lock(loop);
        change();
        pw_thread_loop_unlock(loop);
    }
};

PortalRig::PortalRig()
    : m_node(std::make_unique<Node>())
{ }

// The portal goes before the node it shares, and the daemon goes last so that the node can still
// disconnect from it.
PortalRig::~PortalRig()
{
    stopPortal();
    stopChild(m_wireplumber);
    m_node.reset();
    stopChild(m_pipewire);
}

// Children see the private folder as their runtime folder. PIPEWIRE_RUNTIME_DIR is removed because
// PipeWire would prefer it and could reach the user's own daemon. Values in extra go in last and
// win. The kernel sends the death signal when the starting thread ends, so call this from a thread
// that lasts as long as the test. True means the program was launched, not that it is ready.
bool PortalRig::startChild(QProcess &process, const QString &program, const QStringList &arguments,
    const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Left-over daemons would outlive a crashed test.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    return process.waitForStarted(5000);
}

// A timeout gives an empty array, which parses to no objects; the polling in start() then simply
// tries again.
QByteArray PortalRig::dump()
{
    QProcess pwDump;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    pwDump.setProcessEnvironment(env);
    pwDump.start(QStringLiteral("pw-dump"), {});
    if (!pwDump.waitForFinished(5000))
        return {};
    return pwDump.readAllStandardOutput();
}

QString PortalRig::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = m_dir.filePath(QStringLiteral("pipewire-0"));
    if (!startChild(m_pipewire, QStringLiteral("pipewire"), {}))
        return QStringLiteral("pipewire does not start (is the pipewire package installed?)");
    // A launched daemon may not be listening yet; both WirePlumber and the node need this socket.
    if (!waitFor([&] { return QFileInfo::exists(socket); }, 5000))
        return QStringLiteral("pipewire made no socket");
    if (!startChild(m_wireplumber, QStringLiteral("wireplumber"), {}))
        return QStringLiteral("wireplumber does not start (is the wireplumber package installed?)");

    const int fd = connectTo(socket);
    if (fd < 0)
        return QStringLiteral("cannot connect to pipewire");
    const QString failed = m_node->start(fd);
    if (!failed.isEmpty())
        return failed;

    // The node, and WirePlumber ready to link it (its default metadata is up).
    const bool ready = waitFor(
        [&] {
            bool node = false, metadata = false;
            for (const QJsonValue &v : QJsonDocument::fromJson(dump()).array()) {
                const QJsonObject o = v.toObject();
                const QJsonObject props = o.value("info").toObject().value("props").toObject();
                if (o.value("type").toString() == "PipeWire:Interface:Node"
                    && quint32(o.value("id").toInt()) == m_node->nodeID)
                    node = true;
                if (o.value("type").toString() == "PipeWire:Interface:Metadata"
                    && o.value("props").toObject().value("metadata.name").toString() == "default")
                    metadata = true;
            }
            return node && metadata;
        },
        10000);
    // A known ID means the daemon accepted the node, so the missing part is put down to
    // WirePlumber.
    if (!ready)
        return m_node->nodeID != SPA_ID_INVALID
            ? QStringLiteral("wireplumber did not come up")
            : QStringLiteral("the test node did not appear in pipewire");
    return {};
}

quint32 PortalRig::nodeID() const
{
    return m_node->nodeID;
}

QString PortalRig::waitForPortalName()
{
    if (!waitFor(portalOnBus, 10000))
        return QStringLiteral("the portal did not claim its name on the session bus");
    return {};
}

QString PortalRig::startPortal(const QStringList &arguments)
{
    stopPortal();
    const QString log = m_dir.filePath(QStringLiteral("portal.log"));
    QFile::remove(log);
    // Our own portal was just stopped, so a name still on the bus belongs to somebody else, and
    // the tests would talk to the wrong portal.
    if (portalOnBus())
        return QStringLiteral("another portal owns org.freedesktop.portal.Desktop on the test bus");
    // The last test's consumer lets go first: a new one linked beside it would find the node
    // streaming already, and its cast would begin unseen.
    const bool idle = waitFor(
        [this] {
            bool streaming = true;
            m_node->change([&] { streaming = m_node->streaming; });
            return !streaming;
        },
        10000);
    if (!idle)
        return QStringLiteral("the shared screen is still streaming to an earlier consumer");
    // Set after the wait and before the launch: an earlier consumer that paused and resumed would
    // otherwise use up the picture owed to the new portal's first cast.
    m_node->change([this] { m_node->owedFirstFrame = true; });
    const QStringList all = QStringList { QStringLiteral("--pipewire"),
        m_dir.filePath(QStringLiteral("pipewire-0")), QStringLiteral("--node"),
        QString::number(m_node->nodeID), QStringLiteral("--log"), log }
        + arguments;
    if (!startChild(m_portal, QStringLiteral(FAKE_PORTAL), all))
        return QStringLiteral("the fake portal does not start");
    return waitForPortalName();
}

// The fake portal's log is removed too, so portalLog() is empty and handedSocket() gives 0 while
// this portal runs.
QString PortalRig::startRealPortalWithoutBackEnds()
{
    stopPortal();
    QFile::remove(m_dir.filePath(QStringLiteral("portal.log")));
    const QString program = QStringLiteral("/usr/libexec/xdg-desktop-portal");
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("xdg-desktop-portal is not installed (scripts/setup installs it)");
    // An empty folder of back-end descriptions: whatever this machine has installed, the
    // portal offers none of them.
    const QString none = m_dir.filePath(QStringLiteral("no-portals"));
    QDir().mkpath(none);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), none);
    extra.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    if (!startChild(m_portal, program, {}, extra))
        return QStringLiteral("xdg-desktop-portal does not start");
    return waitForPortalName();
}

// Also waits up to 3 s for the name to leave the bus, so that a following start does not mistake
// the old owner for a new one.
void PortalRig::stopPortal()
{
    stopChild(m_portal);
    waitFor([] { return !portalOnBus(); }, 3000);
}

QStringList PortalRig::portalLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("portal.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

qulonglong PortalRig::handedSocket() const
{
    qulonglong inode = 0;
    for (const QString &line : portalLog()) {
        // The last matching line wins. "OpenPipeWireRemote socket=48213" gives 48213; text after
        // the number would make the conversion fail and give 0.
        if (line.startsWith(QLatin1String("OpenPipeWireRemote socket=")))
            inode = line.section(u'=', 1).toULongLong();
    }
    return inode;
}

// Drops a picture still waiting or repeating, so the new mode does not begin with a leftover
// frame. While nobody streams the timer is left alone, as the next cast sets it.
void PortalRig::setFrames(Frames frames)
{
    m_node->change([&] {
        m_node->frames = frames;
        m_node->pending = false;
        m_node->repeating = false;
        if (m_node->streaming)
            m_node->schedule(false);
    });
}

void PortalRig::setColour(const QColor &colour)
{
    m_node->change([&] {
        // Red 255, green 128, blue 0 gives 0xffff8000.
        const quint32 pixel = 0xff000000u | (quint32(colour.red()) << 16)
            | (quint32(colour.green()) << 8) | quint32(colour.blue());
        // The same colour is no change: nothing is sent, and a repeating first picture goes on
        // repeating. The node starts out red, so setting pure red first does nothing.
        if (pixel == m_node->colour)
            return;
        m_node->colour = pixel;
        m_node->repeating = false;
        if (m_node->streaming && m_node->frames == Frames::onChange) {
            // pending is a flag, not a queue: two changes before the timer fires give one frame,
            // with the later colour. Without a consumer only the colour is stored.
            m_node->pending = true;
            m_node->schedule(true);
        }
    });
}

int PortalRig::casts() const
{
    return m_node->casts;
}

int PortalRig::pauses() const
{
    return m_node->pauses;
}

int PortalRig::sentFrames() const
{
    return m_node->sent;
}

// Counts every frame that found no free buffer, including repeated and continuous ones.
int PortalRig::lostFrames() const
{
    return m_node->lost;
}

// Compares the link targets in /proc/self/fd with the form the kernel gives sockets, such as
// "socket:[48213]". QDir::System is needed for the listing to include sockets.
bool PortalRig::holdsSocket(qulonglong inode)
{
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        // readlink() does not terminate the text, so its length is taken from n.
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, int(n)) == wanted)
            return true;
    }
    return false;
}
