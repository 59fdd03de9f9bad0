#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// A client of the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast on the session
// bus): the way to record the screen in a Wayland session. open() asks the portal for one monitor
// or window, with the cursor drawn into the picture; the portal shows its chooser, unless a restore
// token from an earlier choice lets it skip that. The chooser may come up inside SelectSources
// (the wlroots back end) or inside Start (GNOME, KDE): both wait for the student's choice. Every
// step has a time limit, so a portal that never answers (no back end for the desktop) fails the
// open instead of hanging it. Main thread only.
class ScreenCastPortal
{
public:
    struct Timing
    {
        // Each step the student takes no part in: the method's reply and its answer; also the
        // reply of a call that may show the chooser.
        std::chrono::milliseconds replyLimit { 5000 };
        // The answer of a call that may show the chooser: the student picks a screen or a window.
        std::chrono::milliseconds chooserLimit { 60000 };
    };

    // A screen shared by the portal: the PipeWire node to read and the connection to read it
    // through. Owns the connection's file descriptor and the portal session: destroying the
    // object closes both (the portal then stops sharing).
    class Session
    {
    public:
        Session(QDBusConnection bus, QString handle);
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;

        QString handle() const { return m_handle; }
        // The PipeWire remote; -1 before OpenPipeWireRemote answered.
        int pipeWireFd() const { return m_fd; }
        quint32 nodeID() const { return m_nodeID; }
        QSize size() const { return m_size; } // as the portal reports it; may be empty
        // The token that skips the chooser next time; empty when the portal gave none.
        QString restoreToken() const { return m_restoreToken; }

    private:
        friend class ScreenCastPortal;
        QDBusConnection m_bus;
        QString m_handle;
        int m_fd = -1;
        quint32 m_nodeID = 0;
        QSize m_size;
        QString m_restoreToken;
    };

    explicit ScreenCastPortal(QDBusConnection bus = QDBusConnection::sessionBus());

    Timing timing() const { return m_timing; }
    void setTiming(const Timing &timing) { m_timing = timing; }
    // Told true while a call that may show the chooser waits for its answer, then false.
    void setChoosingHandler(std::function<void(bool choosing)> handler)
    {
        m_choosing = std::move(handler);
    }

    // Creates a session, selects one monitor or window (restoreToken, when not empty, stands for
    // the last choice), starts it and opens its PipeWire remote. Throws CaptureError with the
    // text to show: "Screen capture unavailable: " and why (no portal, a portal without screen
    // sharing, no answer, the chooser cancelled or left open, ...); the code endedCode when the
    // portal ended the request without a cause. Nothing stays open after a failure.
    QCoro::Task<std::unique_ptr<Session>> open(QString restoreToken);

    static const QString serviceName; // org.freedesktop.portal.Desktop
    static const QString objectPath; // /org/freedesktop/portal/desktop
    static const QString interfaceName; // org.freedesktop.portal.ScreenCast

    // Source types and cursor modes of the ScreenCast interface.
    static constexpr quint32 monitorSource = 1;
    static constexpr quint32 windowSource = 2;
    static constexpr quint32 hiddenCursor = 1;
    static constexpr quint32 embeddedCursor = 2;
    // Kept until the student revokes it, so the restore token survives restarts.
    static constexpr quint32 persistUntilRevoked = 2;
    // The error code of a request the portal ended without saying why.
    static constexpr int endedCode = 2;

private:
    QDBusConnection m_bus;
    Timing m_timing;
    std::function<void(bool)> m_choosing;
};
