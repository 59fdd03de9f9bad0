/*
 * Talks to the ScreenCast portal over D-Bus in a fixed chain of calls: read what it offers,
 * CreateSession, SelectSources, Start, OpenPipeWireRemote. The three middle calls go through
 * request(), because their result comes in a later Response signal, which a ResponseWatch catches;
 * the other two are answered by the reply itself. Failures become a CaptureError through
 * throwIfError() for the reply and throwIfNotDone() for the Response. The Session is created as
 * soon as the portal names one, so an exception in a later step closes it through its destructor.
 */
#include "screencastportal.h"

#include "captureerror.h"
#include "pendingwait.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

const QString ScreenCastPortal::serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString ScreenCastPortal::objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenCastPortal::interfaceName = QStringLiteral("org.freedesktop.portal.ScreenCast");

namespace {

using std::chrono::milliseconds;

// A request's Response signal.
struct Answer
{
    // A default Answer stands for a time-out. This flag must be tested before the code, whose
    // default of 0 would read as done.
    bool answered = false;
    quint32 code = 0; // 0 done, 1 cancelled by the student, 2 ended otherwise
    QVariantMap results;
};

const QString unavailable = QStringLiteral("Screen capture unavailable: ");
const QString backEnds = QStringLiteral(
    "(xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr)");
// Built from backEnds during static initialisation, so backEnds must stay defined above it.
const QString install
    = QStringLiteral("install xdg-desktop-portal with the portal of your desktop ") + backEnds
    + u'.';

// Request handles must be unique for this connection, whichever portal object made them.
std::atomic<quint64> tokenCount { 0 };

QString nextToken()
{
    // The process id and a counter from 1 give, for process 4242, kestova_4242_1, then
    // kestova_4242_2. Letters, digits and underscores are all that an object path element may
    // hold.
    return QStringLiteral("kestova_%1_%2").arg(::getpid()).arg(++tokenCount);
}

CaptureError missingPortal()
{
    return CaptureError(unavailable + QStringLiteral("there is no screen-sharing portal (")
        + ScreenCastPortal::interfaceName + QStringLiteral(") on the session bus; ") + install);
}

CaptureError silentPortal(milliseconds limit)
{
    // Shown in seconds with fractions kept: 5000 ms reads "5 s", 2500 ms reads "2.5 s".
    const double seconds = std::chrono::duration<double>(limit).count();
    return CaptureError(unavailable + QStringLiteral("the screen-sharing portal (")
        + ScreenCastPortal::interfaceName
        + QStringLiteral(") did not answer within %1 s; ").arg(seconds) + install);
}

// xdg-desktop-portal runs, but no back end of it offers screen sharing (the desktop's portal is
// missing, or does not cast).
CaptureError noScreenSharing()
{
    return CaptureError(unavailable
        + QStringLiteral("xdg-desktop-portal runs, but none of its back ends offers screen "
                         "sharing; install the portal of your desktop ")
        + backEnds + QStringLiteral(", then log in again."));
}

CaptureError unchosen(milliseconds limit)
{
    const double seconds = std::chrono::duration<double>(limit).count();
    return CaptureError(
        unavailable + QStringLiteral("no screen or window was chosen within %1 s.").arg(seconds));
}

CaptureError portalFailure(const QString &what)
{
    return CaptureError(unavailable + QStringLiteral("the screen-sharing portal ") + what);
}

// The portal's reply, or the error it stands for.
void throwIfError(const QDBusMessage &reply, milliseconds limit)
{
    // The limit serves only the wording of the time-out error; the waiting is already over.
    if (reply.type() != QDBusMessage::ErrorMessage)
        return;
    const QString name = reply.errorName();
    static const QStringList missing { QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected") };
    // Nobody owns the service name, or the bus could not start the service. The prefix covers the
    // whole family of Spawn errors.
    if (missing.contains(name)
        || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn")))
        throw missingPortal();
    static const QStringList notCasting { QStringLiteral(
                                              "org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") };
    // Something answers under the portal's name but lacks the object, interface or method, so the
    // advice is to install a back end rather than the portal.
    if (notCasting.contains(name))
        throw noScreenSharing();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        throw silentPortal(limit);
    // An error without text is shown by its D-Bus name, so the message never ends at the colon.
    const QString message = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    throw portalFailure(QStringLiteral("failed: ") + message);
}

// How long a request waits for its reply, and then for its answer; a request that may show the
// chooser waits for the student.
struct Limits
{
    // Also the time-out given to the D-Bus call itself.
    milliseconds reply;
    milliseconds answer;
    bool chooser = false;
};

void throwIfNotDone(const Answer &answer, const Limits &limits)
{
    // A missing answer is blamed on the student only where a chooser may have been open, otherwise
    // on the portal.
    if (!answer.answered)
        throw limits.chooser ? unchosen(limits.answer) : silentPortal(limits.answer);
    if (answer.code == 1)
        throw CaptureError(
            unavailable + QStringLiteral("you did not choose a screen or window to share."));
    // Any code but 0 and 1 ends here. ScreenRecorder looks for endedCode to forget a remembered
    // choice that may no longer be restorable, so a plain cancel must not carry it.
    if (answer.code != 0)
        throw CaptureError(unavailable
                + QStringLiteral("the desktop ended the screen-sharing request without saying "
                                 "why. Start again to choose a screen or window."),
            ScreenCastPortal::endedCode);
}

QDBusMessage portalCall(const QString &method)
{
    return QDBusMessage::createMethodCall(ScreenCastPortal::serviceName,
        ScreenCastPortal::objectPath, ScreenCastPortal::interfaceName, method);
}

// The parameters are taken by value because a coroutine resumes after its caller's temporaries may
// be gone. An expired limit does not throw here: it comes back as an error message, which
// throwIfError() turns into silentPortal().
QCoro::Task<QDBusMessage> callWithin(QDBusConnection bus, QDBusMessage message, milliseconds limit)
{
    const QDBusPendingCall pending = bus.asyncCall(message, int(limit.count()));
    co_return co_await pending;
}

// The request object the portal makes for a handle token: /org/freedesktop/portal/desktop/
// request/SENDER/TOKEN, SENDER being our unique name without the colon, dots as underscores.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // The unique name ":1.42" becomes "1_42", so token kestova_4242_3 gives
    // /org/freedesktop/portal/desktop/request/1_42/kestova_4242_3.
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    return ScreenCastPortal::objectPath + QStringLiteral("/request/") + sender + u'/' + token;
}

// Listens for the Response of one request object, from the portal only.
class ResponseWatch : public QObject
{
    Q_OBJECT
public:
    ResponseWatch(QDBusConnection bus, QString path)
        : m_bus(std::move(bus))
        , m_path(std::move(path))
    {
        // The slot is connected by its text signature, which has to match the signal's arguments,
        // a number and a map of variants. Changing onResponse() means changing both SLOT strings.
        m_bus.connect(ScreenCastPortal::serviceName, m_path,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
            SLOT(onResponse(uint, QVariantMap)));
    }
    ~ResponseWatch() override
    {
        m_bus.disconnect(ScreenCastPortal::serviceName, m_path,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
            SLOT(onResponse(uint, QVariantMap)));
    }

    PendingWait<Answer> wait;

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap &results)
    {
        wait.resolve(Answer { true, code, results });
    }

private:
    QDBusConnection m_bus;
    QString m_path;
};

// One portal request: subscribes to its Response on the predicted path before calling, then waits
// for the reply and then the Response within their limits; choosing, when set, hears when the
// wait for the student begins and ends. A request left unanswered is closed.
QCoro::Task<Answer> request(QDBusConnection bus, QString method, QList<QVariant> arguments,
    QVariantMap options, Limits limits, std::function<void(bool)> choosing = {})
{
    const QString token = nextToken();
    // Subscribed ahead of the call: a Response sent before the subscription would be lost, and the
    // request would wait out its whole limit.
    auto watch = std::make_unique<ResponseWatch>(bus, requestPath(bus, token));
    // It must be the token the watched path was built from, or the portal answers on another path.
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage message = portalCall(method);
    // The portal's methods take the options map last, so callers pass only the arguments before
    // it.
    arguments.append(options);
    message.setArguments(arguments);
    const QDBusMessage reply = co_await callWithin(bus, message, limits.reply);
    throwIfError(reply, limits.reply);
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // Replacing the watch also drops the subscription to the predicted path.
    if (!handle.isEmpty() && handle != requestPath(bus, token))
        watch = std::make_unique<ResponseWatch>(bus, handle); // a portal older than tokens
    // What the wait yields when the limit passes, with answered still false.
    const Answer none;
    if (choosing)
        choosing(true);
    const Answer answer = co_await waitWithin(watch->wait, limits.answer, none);
    // Reached after a time-out too, so the handler hears false before the caller throws.
    if (choosing)
        choosing(false);
    // Tells the portal to give up a request nobody waits for any more, such as a chooser left
    // open. The message is sent without waiting for a reply.
    if (!answer.answered && !handle.isEmpty())
        bus.send(QDBusMessage::createMethodCall(ScreenCastPortal::serviceName, handle,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
    co_return answer;
}

QString sessionHandle(const QVariant &value)
{
    // The handle is accepted as an object path or as a plain string. A missing result gives an
    // empty string, which open() rejects.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

struct Stream
{
    quint32 nodeID = 0;
    QSize size;
};

// The first entry of the streams result, a(ua{sv}).
std::optional<Stream> firstStream(const QVariant &value)
{
    // Qt hands over nested D-Bus containers undecoded as a QDBusArgument; any other type means
    // there is no stream list to read.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    // Const on purpose: on a const QDBusArgument beginStructure() reads, on a mutable one it
    // writes.
    const QDBusArgument streams = value.value<QDBusArgument>();
    if (streams.currentType() != QDBusArgument::ArrayType)
        return std::nullopt;
    std::optional<Stream> first;
    streams.beginArray();
    while (!streams.atEnd()) {
        Stream stream;
        QVariantMap properties;
        streams.beginStructure();
        // The order of extraction has to follow the signature, the node number before the
        // properties.
        streams >> stream.nodeID >> properties;
        streams.endStructure();
        const QVariant size = properties.value(QStringLiteral("size"));
        // The size is optional. Without it stream.size stays an invalid QSize, which counts as
        // empty.
        if (size.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument pair = size.value<QDBusArgument>();
            int width = 0, height = 0;
            pair.beginStructure();
            pair >> width >> height;
            pair.endStructure();
            stream.size = QSize(width, height);
        }
        // Later entries are still read to the end of the array, but only the first is kept.
        if (!first)
            first = stream;
    }
    streams.endArray();
    return first;
}

} // namespace

ScreenCastPortal::Session::Session(QDBusConnection bus, QString handle)
    : m_bus(std::move(bus))
    , m_handle(std::move(handle))
{ }

ScreenCastPortal::Session::~Session()
{
    // The descriptor is still -1 if open() failed before the last step; closing the session is
    // needed even then.
    if (m_fd >= 0)
        ::close(m_fd);
    // Sent without waiting for a reply, so destruction does not block. Whoever reads the stream
    // should be finished first: ScreenRecorder keeps the session until its pipeline has been shut
    // down or its time for that has run out.
    m_bus.send(QDBusMessage::createMethodCall(serviceName, m_handle,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<std::unique_ptr<ScreenCastPortal::Session>> ScreenCastPortal::open(QString restoreToken)
{
    // Copies: this object may be gone when a reply comes.
    const QDBusConnection bus = m_bus;
    const Timing timing = m_timing;
    const std::function<void(bool)> choosing = m_choosing;
    // For CreateSession, which shows nothing: with the default timing, 5 s for the reply and 5 s
    // more for the Response.
    const Limits step { timing.replyLimit, timing.replyLimit };
    // Only the Response gets the long limit, so a portal that does not even reply still fails
    // after 5 s. SelectSources and Start each get the full limit.
    const Limits chooser { timing.replyLimit, timing.chooserLimit, true };
    if (!bus.isConnected())
        throw missingPortal();

    // What this portal offers; its absence is the commonest failure.
    QDBusMessage offers = QDBusMessage::createMethodCall(serviceName, objectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    offers << interfaceName;
    const QDBusMessage offered = co_await callWithin(bus, offers, timing.replyLimit);
    // xdg-desktop-portal without a back end that casts has no such interface to read.
    if (offered.type() == QDBusMessage::ErrorMessage
        && offered.errorName() == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        throw noScreenSharing();
    // Comes after the InvalidArgs check, since here that error would end in the general "failed"
    // text instead of the advice to install a back end.
    throwIfError(offered, timing.replyLimit);
    const QVariantMap offer = qdbus_cast<QVariantMap>(offered.arguments().value(0));
    // Starts from monitor and window, 3, and keeps what the portal offers: an offer of 1 leaves 1,
    // an offer of 7 leaves 3. Without the property both stay.
    quint32 types = monitorSource | windowSource;
    if (offer.contains(QStringLiteral("AvailableSourceTypes")))
        types &= offer.value(QStringLiteral("AvailableSourceTypes")).toUInt();
    // A portal that does not list its cursor modes is taken to support the embedded cursor.
    const quint32 cursors
        = offer.value(QStringLiteral("AvailableCursorModes"), embeddedCursor).toUInt();

    QVariantMap create;
    // Names the session object; request() adds a separate token for the request object.
    create.insert(QStringLiteral("session_handle_token"), nextToken());
    // Arguments are built apart from the co_await: g++ 12 mishandles literals inside one.
    const QString createSession = QStringLiteral("CreateSession");
    const Answer created = co_await request(bus, createSession, {}, create, step);
    throwIfNotDone(created, step);
    const QString handle = sessionHandle(created.results.value(QStringLiteral("session_handle")));
    // Checked before the Session exists, because its destructor sends Close to this path.
    if (handle.isEmpty() || !handle.startsWith(u'/'))
        throw portalFailure(QStringLiteral("made no session."));
    // From here on the session is closed on every way out.
    auto session = std::make_unique<Session>(bus, handle);
    // Wrapped as an object path, since D-Bus tells that type from a string and a plain QString
    // would not fit the method's signature.
    const QVariant sessionPath = QVariant::fromValue(QDBusObjectPath(handle));

    QVariantMap select;
    // If the portal offers neither type the mask is 0, and a monitor is asked for anyway.
    select.insert(QStringLiteral("types"), types ? types : monitorSource);
    select.insert(QStringLiteral("multiple"), false);
    // Cursor modes are bits: an offer of 3 or 2 picks the embedded cursor, 1 the hidden one. With
    // neither bit the option is left out and the portal applies its default.
    if (cursors & embeddedCursor)
        select.insert(QStringLiteral("cursor_mode"), embeddedCursor);
    else if (cursors & hiddenCursor)
        select.insert(QStringLiteral("cursor_mode"), hiddenCursor);
    select.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
    // Without a token the option is omitted rather than sent empty, and the portal asks the
    // student.
    if (!restoreToken.isEmpty())
        select.insert(QStringLiteral("restore_token"), restoreToken);
    const QString selectSources = QStringLiteral("SelectSources");
    const QList<QVariant> selectArguments { sessionPath };
    const Answer selected
        = co_await request(bus, selectSources, selectArguments, select, chooser, choosing);
    throwIfNotDone(selected, chooser);

    // The empty string is the parent window identifier: the chooser is not tied to a window of
    // ours.
    const QList<QVariant> startArguments { sessionPath, QString() };
    const QString startMethod = QStringLiteral("Start");
    const Answer started
        = co_await request(bus, startMethod, startArguments, {}, chooser, choosing);
    throwIfNotDone(started, chooser);
    const std::optional<Stream> stream
        = firstStream(started.results.value(QStringLiteral("streams")));
    // Covers a result that is missing, of another type, or an empty list.
    if (!stream)
        throw portalFailure(QStringLiteral("shared no screen."));
    session->m_nodeID = stream->nodeID;
    session->m_size = stream->size;
    // May be empty. ScreenRecorder stores it in place of the token used for this start, so an
    // empty one brings the chooser back next time.
    session->m_restoreToken = started.results.value(QStringLiteral("restore_token")).toString();

    QDBusMessage remote = portalCall(QStringLiteral("OpenPipeWireRemote"));
    remote << sessionPath << QVariantMap();
    // This method returns the descriptor in its reply and makes no request object, so there is no
    // Response to wait for.
    const QDBusMessage opened = co_await callWithin(bus, remote, timing.replyLimit);
    throwIfError(opened, timing.replyLimit);
    const QDBusUnixFileDescriptor fd = opened.arguments().value(0).value<QDBusUnixFileDescriptor>();
    // Our own copy: the message's copy closes with the message.
    session->m_fd = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
    // Catches both a reply without a valid descriptor and a failed duplication. The copy is
    // numbered 3 or higher, clear of the standard streams, and close-on-exec keeps it out of
    // programs started later.
    if (session->m_fd < 0)
        throw portalFailure(QStringLiteral("gave no PipeWire connection."));
    co_return session;
}

#include "screencastportal.moc"
