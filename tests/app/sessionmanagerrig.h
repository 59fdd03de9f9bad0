#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A small X session manager (XSMP over ICE, with libSM) for one client, so that a test can end
// a desktop session around a real program: the program connects through SESSION_MANAGER, and
// the test asks it to save (as at logout) and then to die.
class SessionManagerRig : public QObject
{
    Q_OBJECT

public:
    SessionManagerRig();
    ~SessionManagerRig() override;

    // Listens for clients; false (with error()) when ICE could not listen.
    bool listen();
    QString error() const { return m_error; }
    // The value of SESSION_MANAGER for the client.
    QString address() const { return m_address; }

    bool hasClient() const { return m_client != nullptr && m_registered; }
    // What a logout sends: save everything, the session is shutting down.
    void saveYourselfForLogout();
    bool saveDone() const { return m_saveDone; }
    bool saveSucceeded() const { return m_saveSucceeded; }
    // The end of the session: the client is to quit.
    void die();
    bool clientClosed() const { return m_closed; }

private:
    struct Callbacks;
    void acceptOn(int index);
    void process();

    QString m_error;
    QString m_address;
    int m_listenCount = 0;
    void **m_listeners = nullptr; // IceListenObj[]
    QList<QSocketNotifier *> m_listenNotifiers;
    void *m_ice = nullptr; // IceConn of the client
    QSocketNotifier *m_iceNotifier = nullptr;
    void *m_client = nullptr; // SmsConn
    bool m_registered = false;
    bool m_saveDone = false;
    bool m_saveSucceeded = false;
    bool m_closed = false;
};
