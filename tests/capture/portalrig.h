#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

typedef struct _GstElement GstElement;

// What a Wayland session's screen recording talks to, made real for the tests: a PipeWire daemon
// and WirePlumber of their own in a private runtime folder, one video node standing for the
// shared screen (a live test picture, 640×480 BGRx at 15 frames a second, whose colour the test
// sets or which stops sending frames like a still screen), and the fake ScreenCast portal on the
// session bus, which shares that node. The children die with the test process.
class PortalRig
{
public:
    PortalRig();
    ~PortalRig();
    PortalRig(const PortalRig &) = delete;
    PortalRig &operator=(const PortalRig &) = delete;

    // Starts PipeWire, WirePlumber and the node; the reason when that failed, else empty.
    QString start();
    quint32 nodeID() const { return m_nodeID; }

    // (Re)starts the fake portal with these extra arguments ("--answer", "cancel", ...); the
    // reason when it did not come up on the bus. The log starts empty.
    QString startPortal(const QStringList &arguments = {});
    void stopPortal();
    QStringList portalLog() const;
    // The inode of the last PipeWire socket the portal handed out, 0 if none.
    qulonglong handedSocket() const;

    // The node's picture: a videotestsrc pattern name ("red", "blue", ...).
    void setPattern(const char *pattern);
    // A still screen sends no frames.
    void setStill(bool still) { m_still->store(still); }

    // Whether this process holds a file descriptor of the socket with that inode.
    static bool holdsSocket(qulonglong inode);

private:
    bool startChild(QProcess &process, const QString &program, const QStringList &arguments);
    QByteArray dump();

    QTemporaryDir m_dir;
    QProcess m_pipewire;
    QProcess m_wireplumber;
    QProcess m_portal;
    GstElement *m_node = nullptr;
    int m_nodeFd = -1;
    quint32 m_nodeID = 0;
    std::shared_ptr<std::atomic<bool>> m_still;
};
