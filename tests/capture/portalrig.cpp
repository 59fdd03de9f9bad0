/*
 * Builds a private screen-sharing stack that recorder tests can talk to, and takes it down again.
 * start() has to run first: it brings up the daemon, waits for its socket, adds the session
 * manager, then plays a GStreamer pipeline into the daemon and polls the object dump until the
 * pipeline's node has an ID. startPortal() passes that ID and the socket to the portal process,
 * whose log file is later read back for the sockets it gave away. Steps that can fail return a
 * reason as text, empty on success, and the waits are bounded polls that block the calling thread.
 */
#include "portalrig.h"

#include <gst/gst.h>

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

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char nodeName[] = "kestova-test-screen";

// Asks with SIGTERM first and sends SIGKILL only after two seconds without an exit, so a stuck
// child costs at most about four seconds. A process that was never started counts as not running.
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

// Tests the condition before looking at the time, so it is evaluated at least once even with a
// limit of 0. The limit does not interrupt a slow check. No events are processed between the
// polls.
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

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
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

bool portalOnBus()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"));
}

} // namespace

// The flag is shared because the probe installed in start() reads it on the pipeline's streaming
// thread while setStill() writes it from the test.
PortalRig::PortalRig()
    : m_still(std::make_shared<std::atomic<bool>>(false))
{ }

PortalRig::~PortalRig()
{
    stopPortal();
    // The daemons go first: pipewiresink tearing down a provided stream with the daemon still
    // there trips over its own buffers.
    stopChild(m_wireplumber);
    stopChild(m_pipewire);
    if (m_node) {
        // An element has to be in the NULL state before its last reference goes. The descriptor
        // was handed to the sink by number, so it is closed only after this.
        gst_element_set_state(m_node, GST_STATE_NULL);
        gst_object_unref(m_node);
    }
    if (m_nodeFd >= 0)
        ::close(m_nodeFd);
}

bool PortalRig::startChild(QProcess &process, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The private folder is where the daemon makes its socket and where its clients look for it.
    // PIPEWIRE_RUNTIME_DIR would take precedence over it, so it must not be inherited.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Left-over daemons would outlive a crashed test.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    return process.waitForStarted(5000);
}

// Empty when pw-dump is missing or takes over five seconds. Empty text parses to an empty array,
// so the poll in start() just tries again.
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
    // A started process is not yet a listening one: both WirePlumber and connectTo() need the
    // socket to be there.
    if (!waitFor([&] { return QFileInfo::exists(socket); }, 5000))
        return QStringLiteral("pipewire made no socket");
    if (!startChild(m_wireplumber, QStringLiteral("wireplumber"), {}))
        return QStringLiteral("wireplumber does not start (is the wireplumber package installed?)");

    m_nodeFd = connectTo(socket);
    if (m_nodeFd < 0)
        return QStringLiteral("cannot connect to pipewire");
    gst_init(nullptr, nullptr);
    const QByteArray description
        = "videotestsrc is-live=true pattern=red name=picture"
          " ! video/x-raw,format=BGRx,width=640,height=480,framerate=15/1 ! identity name=gate"
          " ! pipewiresink mode=provide client-name="
        + QByteArray(nodeName)
        + " stream-properties=\"p,media.class=Video/Source,media.type=Video,node.driver=true\""
          " fd="
        + QByteArray::number(m_nodeFd);
    GError *error = nullptr;
    m_node = gst_parse_launch(description.constData(), &error);
    // gst_parse_launch can return an element together with an error. That counts as failure too,
    // and the destructor still releases the element.
    if (!m_node || error) {
        const QString why = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        return QStringLiteral("the test node cannot be built: ") + why;
    }
    GstElement *gate = gst_bin_get_by_name(GST_BIN(m_node), "gate");
    GstPad *pad = gst_element_get_static_pad(gate, "src");
    // Dropping buffers at the gate lets the pipeline go on playing, and the node stay listed,
    // while no frame reaches the sink. The probe owns a heap copy of the shared pointer, which the
    // last callback deletes along with the probe.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer user) {
            const bool still = (*static_cast<std::shared_ptr<std::atomic<bool>> *>(user))->load();
            return still ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<bool>>(m_still),
        [](gpointer p) { delete static_cast<std::shared_ptr<std::atomic<bool>> *>(p); });
    gst_object_unref(pad);
    gst_object_unref(gate);
    // The node paces itself by the system clock, not by the clock of its own stream.
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(m_node), clock);
    gst_object_unref(clock);
    gst_element_set_state(m_node, GST_STATE_PLAYING);

    // The node, and WirePlumber ready to link it (its default metadata is up).
    const bool ready = waitFor(
        [&] {
            bool metadata = false;
            // A node has its properties under info.props, a metadata object directly under props.
            // The ID is kept from one poll to the next, while the metadata has to be present in
            // the current dump.
            for (const QJsonValue &v : QJsonDocument::fromJson(dump()).array()) {
                const QJsonObject o = v.toObject();
                const QJsonObject props = o.value("info").toObject().value("props").toObject();
                if (o.value("type").toString() == "PipeWire:Interface:Node"
                    && props.value("node.name").toString() == nodeName)
                    m_nodeID = quint32(o.value("id").toInt());
                if (o.value("type").toString() == "PipeWire:Interface:Metadata"
                    && o.value("props").toObject().value("metadata.name").toString() == "default")
                    metadata = true;
            }
            return m_nodeID != 0 && metadata;
        },
        10000);
    // ID 0 belongs to the PipeWire core, so here it can only mean that the node was not found.
    if (!ready)
        return m_nodeID ? QStringLiteral("wireplumber did not come up")
                        : QStringLiteral("the test node did not appear in pipewire");
    return {};
}

QString PortalRig::startPortal(const QStringList &arguments)
{
    // The old instance has to be off the bus first, or the wait below would be satisfied by its
    // name.
    stopPortal();
    const QString log = m_dir.filePath(QStringLiteral("portal.log"));
    QFile::remove(log);
    const QStringList all
        = QStringList { QStringLiteral("--pipewire"), m_dir.filePath(QStringLiteral("pipewire-0")),
              QStringLiteral("--node"), QString::number(m_nodeID), QStringLiteral("--log"), log }
        + arguments;
    if (!startChild(m_portal, QStringLiteral(FAKE_PORTAL), all))
        return QStringLiteral("the fake portal does not start");
    if (!waitFor(portalOnBus, 5000))
        return QStringLiteral("the fake portal did not claim its name on the session bus");
    return {};
}

void PortalRig::stopPortal()
{
    stopChild(m_portal);
    // If another process owns the name, this waits the full three seconds and then goes on.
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
        // Later lines overwrite earlier ones: "OpenPipeWireRemote socket=4711" gives 4711. Text
        // that is no number gives 0.
        if (line.startsWith(QLatin1String("OpenPipeWireRemote socket=")))
            inode = line.section(u'=', 1).toULongLong();
    }
    return inode;
}

// Needs a pipeline built by start(). The name is converted to the enum value by GStreamer.
void PortalRig::setPattern(const char *pattern)
{
    GstElement *picture = gst_bin_get_by_name(GST_BIN(m_node), "picture");
    gst_util_set_object_arg(G_OBJECT(picture), "pattern", pattern);
    gst_object_unref(picture);
}

bool PortalRig::holdsSocket(qulonglong inode)
{
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Links to sockets point at no real path, and QDir lists such entries only with the System
    // filter.
    for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        // readlink adds no terminator, so its result is the length. The longest text looked for
        // has 8 + 20 + 1 = 29 characters, well within the buffer.
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, int(n)) == wanted)
            return true;
    }
    return false;
}
