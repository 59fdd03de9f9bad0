// A stand-in for the desktop's ScreenCast portal on the session bus, for the screen recorder's
// tests (the stock portal back ends need a GPU to cast). It answers CreateSession, SelectSources,
// Start and OpenPipeWireRemote with the test's PipeWire node and a real connection to the test's
// PipeWire daemon, and writes each call to a log, one line each:
//   CreateSession
//   SelectSources types=3 multiple=false cursor_mode=2 persist_mode=2 restore_token=
//   Start
//   OpenPipeWireRemote socket=<inode of the socket handed out>
//   Close <session path>
//
// usage: capture_fakeportal --pipewire SOCKET --node ID --log FILE
//            [--answer ok|cancel|silent|slow] [--token PREFIX]
// --answer cancel: the student closes the chooser (Start answers 1); silent: CreateSession is
// never answered; slow: the student takes a second to choose. Each Start with a persist_mode hands
// out the token PREFIX-1, PREFIX-2, ...

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Plays the ScreenCast portal from a script given on the command line: main registers the D-Bus
// types, opens the log, exports the portal object and then serves calls from the event loop.
// CreateSession, SelectSources and Start each return a request path at once, and respond sends the
// matching Response signal later from a timer; OpenPipeWireRemote hands back a connected socket
// directly. SelectSources must come before Start, because it records whether Start may give out a
// restore token. Size and Stream are the structures that Start's results carry, with stream
// operators for both directions.
struct Size
{
    int width = 0;
    int height = 0;
};
Q_DECLARE_METATYPE(Size)

QDBusArgument &operator<<(QDBusArgument &argument, const Size &size)
{
    // The begin and end calls make the two numbers one D-Bus structure, (ii), instead of two
    // separate values.
    argument.beginStructure();
    argument << size.width << size.height;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Size &size)
{
    argument.beginStructure();
    argument >> size.width >> size.height;
    argument.endStructure();
    return argument;
}

// One entry of the portal's stream list, sent as (ua{sv}): the PipeWire node followed by its
// properties. The operators must write and read the fields in this order.
struct Stream
{
    uint node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(Stream)

QDBusArgument &operator<<(QDBusArgument &argument, const Stream &stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

// Registering the type with Qt D-Bus needs this reading operator as well as the writing one.
const QDBusArgument &operator>>(const QDBusArgument &argument, Stream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

namespace {

// The command line's choices. main fills it by position, so a change in the order of the fields
// must be made there too.
struct Config
{
    QString pipewire;
    uint node = 0;
    QString answer;
    QString token;
};

// Shared by both adaptors through log; main opens it before anything is exported on the bus, so no
// call can arrive while it is closed.
QFile logFile;

void log(const QString &line)
{
    logFile.write(line.toUtf8() + '\n');
    // Flushed line by line so that another process can read each call while this one is still
    // running.
    logFile.flush();
}

// Turns an option into log or path text: a boolean false becomes "false", an unsigned 3 becomes
// "3", and an absent option the empty text.
QString optionText(const QVariant &value)
{
    return value.isValid() ? value.toString() : QString();
}

// Gives a plain QObject the portal's Session interface. The object is exported at the session's
// path and lives until Close.
class SessionAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    SessionAdaptor(QObject *parent, QString path)
        : QDBusAbstractAdaptor(parent)
        , m_path(std::move(path))
    { }

public Q_SLOTS:
    void Close()
    {
        log(QStringLiteral("Close ") + m_path);
        QDBusConnection::sessionBus().unregisterObject(m_path);
        // Deleting the parent deletes this adaptor too, so it is put off until the event loop runs
        // again and the slot has returned.
        parent()->deleteLater();
    }

private:
    QString m_path;
};

// Holds the state of the whole portal: one instance serves all sessions. The trailing QDBusMessage
// parameters are filled in by Qt and are not part of the D-Bus signature; they tell who called.
class ScreenCastAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ availableSourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ availableCursorModes)
    Q_PROPERTY(uint version READ version)
public:
    ScreenCastAdaptor(QObject *parent, Config config)
        : QDBusAbstractAdaptor(parent)
        , m_config(std::move(config))
    { }

    // A bit mask: 1 for monitors and 2 for windows, so both are on offer.
    uint availableSourceTypes() const { return 3; }
    // Also a mask: hidden 1, embedded 2 and metadata 4 add up to 7.
    uint availableCursorModes() const { return 7; }
    // Version 4 of the interface is the one that brought persist_mode and restore_token.
    uint version() const { return 4; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        const QString session
            = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                  .arg(sender(message), optionText(options.value("session_handle_token")));
        log(QStringLiteral("CreateSession"));
        auto *object = new QObject(this);
        new SessionAdaptor(object, session);
        // Exported before the Response goes out, so the path works as soon as the caller learns of
        // it.
        QDBusConnection::sessionBus().registerObject(session, object);
        QVariantMap results;
        results.insert(QStringLiteral("session_handle"), session); // a string, as real portals do
        // With -1 the caller still gets its request path, but no Response follows.
        return respond(message, options, m_config.answer == "silent" ? -1 : 0, results);
    }

    QDBusObjectPath SelectSources(
        const QDBusObjectPath &, const QVariantMap &options, const QDBusMessage &message)
    {
        // Only the key's presence counts, not its value, and each SelectSources call overwrites
        // the earlier answer.
        m_persist = options.contains("persist_mode");
        log(QStringLiteral("SelectSources types=%1 multiple=%2 cursor_mode=%3 persist_mode=%4 "
                           "restore_token=%5")
                .arg(optionText(options.value("types")), optionText(options.value("multiple")),
                    optionText(options.value("cursor_mode")),
                    optionText(options.value("persist_mode")),
                    optionText(options.value("restore_token"))));
        return respond(message, options, 0, {});
    }

    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options,
        const QDBusMessage &message)
    {
        log(QStringLiteral("Start"));
        if (m_config.answer == "cancel")
            return respond(message, options, 1, {});
        Stream stream;
        stream.node = m_config.node;
        // fromValue wraps the custom type, which can be sent only because main registered it.
        stream.properties.insert(QStringLiteral("size"), QVariant::fromValue(Size { 640, 480 }));
        // The suffix matters: the value travels as an unsigned number, the type the portal
        // interface gives this property.
        stream.properties.insert(QStringLiteral("source_type"), 1u);
        QVariantMap results;
        results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<Stream> { stream }));
        // With the prefix abc the first such Start gives abc-1 and the next abc-2. A Start without
        // persist_mode or prefix does not move the counter.
        if (m_persist && !m_config.token.isEmpty())
            results.insert(QStringLiteral("restore_token"),
                QStringLiteral("%1-%2").arg(m_config.token).arg(++m_tokens));
        return respond(message, options, 0, results, m_config.answer == "slow" ? 1000 : 20);
    }

    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_config.pipewire);
        // snprintf ends the text with a zero and cuts a path too long for sun_path instead of
        // writing past it.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            log(QStringLiteral("OpenPipeWireRemote failed"));
            if (fd >= 0)
                ::close(fd);
            return {};
        }
        struct stat info
        {
        };
        ::fstat(fd, &info);
        // Duplicates of a descriptor share the socket's inode, so the logged number still
        // identifies the socket once another process holds it.
        log(QStringLiteral("OpenPipeWireRemote socket=%1").arg(qulonglong(info.st_ino)));
        // The constructor duplicates the descriptor, so the original has to be closed here or it
        // would leak.
        QDBusUnixFileDescriptor handed(fd);
        ::close(fd);
        return handed;
    }

private:
    static QString sender(const QDBusMessage &message)
    {
        // Follows the portal's rule for paths: the caller :1.42 becomes 1_42, since a path element
        // may hold neither colon nor dot.
        return message.service().mid(1).replace(u'.', u'_');
    }

    // The request's handle; its Response follows (code -1: never).
    QDBusObjectPath respond(const QDBusMessage &message, const QVariantMap &options, int code,
        QVariantMap results, int delayMs = 20)
    {
        // Built from the caller's name and its own handle_token, so the caller can work out the
        // path and listen for the Response before it makes the call.
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender(message), optionText(options.value("handle_token")));
        if (code >= 0) {
            // The timer fires only after the slot has returned to the event loop, so the method's
            // reply goes out before the signal. The lambda copies its values because the arguments
            // are gone by then.
            QTimer::singleShot(delayMs, [path, code, results] {
                QDBusMessage signal = QDBusMessage::createSignal(path,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
                // The cast gives the signal the signature ua{sv} that a Response has; a plain int
                // would change it.
                signal << uint(code) << results;
                QDBusConnection::sessionBus().send(signal);
            });
        }
        return QDBusObjectPath(path);
    }

    Config m_config;
    bool m_persist = false;
    int m_tokens = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Needed before any of these types is sent inside a variant; the list type needs its own
    // registration.
    qDBusRegisterMetaType<Size>();
    qDBusRegisterMetaType<Stream>();
    qDBusRegisterMetaType<QList<Stream>>();

    QCommandLineParser parser;
    parser.addOptions({ { "pipewire", "PipeWire socket", "path" }, { "node", "node id", "id" },
        { "log", "log file", "path" }, { "answer", "ok, cancel or silent", "how", "ok" },
        { "token", "restore token prefix", "text" } });
    parser.process(app);
    // A missing or unreadable node number becomes 0.
    Config config { parser.value("pipewire"), parser.value("node").toUInt(), parser.value("answer"),
        parser.value("token") };
    logFile.setFileName(parser.value("log"));
    // Append keeps the lines of an earlier run that used the same log.
    if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "fakeportal: cannot write the log\n");
        return 1;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject desktop;
    new ScreenCastAdaptor(&desktop, config);
    // The object is exported before the name is claimed, so whoever sees the name appear finds the
    // portal ready.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &desktop)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fakeportal: cannot own the portal's name: %s\n",
            qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "fakeportal.moc"
