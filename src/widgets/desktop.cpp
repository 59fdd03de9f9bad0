/*
 * Passes requests to the desktop's file manager and browser, or to a recorder while one is set.
 * The recorder is checked first, so nothing opens while it is in place. For files and folders
 * D-Bus is tried first, and the default URL handler is used when that fails.
 */
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace Desktop {

namespace {

Recorder &recorder()
{
    static Recorder r;
    return r;
}

bool showItems(const QString &method, const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // The call takes a list of URIs and a startup ID, so the path is turned into a file URL.
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    // A file manager that is not running is started by the bus; do not wait long for it.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // An error or a timeout comes back as another message type, which sends the caller to its
    // fallback.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

void setRecorder(Recorder r)
{
    recorder() = std::move(r);
}

void reveal(const QString &path)
{
    if (recorder()) {
        recorder()({ Action::Kind::reveal, path });
        return;
    }
    if (!showItems(QStringLiteral("ShowItems"), path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void openFolder(const QString &path)
{
    if (recorder()) {
        recorder()({ Action::Kind::openFolder, path });
        return;
    }
    if (!showItems(QStringLiteral("ShowFolders"), path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void openUrl(const QUrl &url)
{
    if (recorder()) {
        recorder()({ Action::Kind::openUrl, url.toString() });
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace Desktop
