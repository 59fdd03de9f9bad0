#pragma once

#include <QColor>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What a Wayland session's screen recording talks to, made real for the tests: a PipeWire daemon
// and WirePlumber of their own in a private runtime folder, one video node standing for the
// shared screen, and the fake ScreenCast portal on the session bus, which shares that node. The
// children die with the test process.
//
// The node behaves like a portal back end's stream (640×480 BGRx, at most 15 frames a second,
// a variable frame rate): by default it sends a frame only when the picture changes, the whole
// picture at the first cast after the portal started (again every 250 ms until the picture
// changes, for a consumer still starting up) and nothing on later casts until a change; and a
// change that finds no free buffer is lost ("no buffer to queue"). It can also send frames all
// the time (a video playing) or none at all.
class PortalRig
{
public:
    enum class Frames { onChange, continuous, none };

    PortalRig();
    ~PortalRig();
    PortalRig(const PortalRig &) = delete;
    PortalRig &operator=(const PortalRig &) = delete;

    // Starts PipeWire, WirePlumber and the node; the reason when that failed, else empty.
    QString start();
    quint32 nodeID() const;

    // (Re)starts the fake portal with these extra arguments ("--answer", "cancel", ...), a back
    // end that has cast nothing yet; the reason when it did not come up on the bus. The log
    // starts empty.
    QString startPortal(const QStringList &arguments = {});
    // Starts the real xdg-desktop-portal on the test bus with no back end at all; the reason
    // when it did not come up.
    QString startRealPortalWithoutBackEnds();
    void stopPortal();
    QStringList portalLog() const;
    // The inode of the last PipeWire socket the portal handed out, 0 if none.
    qulonglong handedSocket() const;

    void setFrames(Frames frames);
    // The picture: one colour. A change sends a frame (Frames::onChange).
    void setColour(const QColor &colour);

    // What the node saw since start(): consumers that began streaming from it, streaming that
    // stopped (a consumer that left, or one that renegotiated), frames sent, and changes lost
    // for want of a free buffer.
    int casts() const;
    int pauses() const;
    int sentFrames() const;
    int lostFrames() const;

    // Whether this process holds a file descriptor of the socket with that inode.
    static bool holdsSocket(qulonglong inode);

private:
    struct Node;

    bool startChild(QProcess &process, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &extra = {});
    QString waitForPortalName();
    QByteArray dump();

    QTemporaryDir m_dir;
    QProcess m_pipewire;
    QProcess m_wireplumber;
    QProcess m_portal;
    std::unique_ptr<Node> m_node;
};
