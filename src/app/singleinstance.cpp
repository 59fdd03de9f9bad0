#include "singleinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QWidget>

#include <cstdio>

namespace {

const QString applicationId = QStringLiteral("app.kestova.Kestova");
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// The running instance answers at once unless it is busy; a start that waits longer than this
// for it says so rather than hanging in a launcher.
constexpr int activateLimitMs = 10000;

// What a launcher hands on, so the running instance may take the focus it gave this start.
QVariantMap platformData()
{
    QVariantMap data;
    for (const auto &[key, variable] : { std::pair { "desktop-startup-id", "DESKTOP_STARTUP_ID" },
             std::pair { "activation-token", "XDG_ACTIVATION_TOKEN" } }) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            data.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    }
    return data;
}

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace

SingleInstance::SingleInstance(QString dataRoot, QObject *parent)
    : QObject(parent)
    , m_service(serviceName(dataRoot))
{ }

SingleInstance::~SingleInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_ownsName)
        bus.unregisterService(m_service);
    if (m_registered)
        bus.unregisterObject(QString::fromLatin1(objectPath));
}

QString SingleInstance::serviceName(const QString &dataRoot)
{
    const QString root = QDir::cleanPath(QDir(dataRoot).absolutePath());
    if (root == QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share/Kestova")))
        return applicationId;
    // Bus name elements are letters, digits and "_", and do not start with a digit.
    const QByteArray digest
        = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).left(8).toHex();
    return applicationId + QStringLiteral(".Data") + QString::fromLatin1(digest);
}

std::optional<int> SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    // The object is there before the name, so a start that finds the name can always call it.
    if (!m_registered)
        m_registered = bus.registerObject(
            QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    // Twice: an instance that ends while this start asks leaves the name free.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
            = bus.interface()->registerService(m_service,
                QDBusConnectionInterface::DontQueueService,
                QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid())
            return std::nullopt; // the bus gives no names here: nothing to keep single
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
            return std::nullopt;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(m_service,
            QString::fromLatin1(objectPath), applicationInterface, QStringLiteral("Activate"));
        call << platformData();
        const QDBusMessage answer = bus.call(call, QDBus::Block, activateLimitMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            QString text = QStringLiteral("Kestova is already running: its window was brought to "
                                          "the front.");
            if (QCoreApplication::arguments().size() > 1)
                text += QStringLiteral(" The options of this start were not applied.");
            say(text);
            return 0;
        }
        if (answer.errorName() != u"org.freedesktop.DBus.Error.ServiceUnknown"
            && answer.errorName() != u"org.freedesktop.DBus.Error.NameHasNoOwner")
            break;
    }
    say(QStringLiteral("Kestova is already running but did not answer; try again in a moment."));
    return 1;
}

void SingleInstance::setWindow(QWidget *window)
{
    m_window = window;
    if (std::exchange(m_activatePending, false))
        bringToFront();
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    Q_UNUSED(platformData);
    if (!m_window) {
        m_activatePending = true;
        return;
    }
    bringToFront();
}

void SingleInstance::bringToFront()
{
    // A minimised window comes back as it was (maximised stays maximised).
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
