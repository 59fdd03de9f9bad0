/*
 * Runs the manager's side of XSMP inside the Qt event loop. listen() puts a socket notifier on
 * each ICE listener, acceptOn() takes a connection, and process() feeds its traffic to ICE, which
 * leads libSM to call newClient and then the callbacks set there. The callbacks record the
 * client's progress in the rig's flags, so the event loop must run for these to change. Saving and
 * dying can be requested once newClient has stored the connection.
 */
#include "sessionmanagerrig.h"

#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>

namespace {

// Any local client may connect: the test's own child, through a socket only it is told of.
Bool acceptAnyHost(char *)
{
    return True;
}

} // namespace

// Static functions for libSM's C interface, nested here to reach the rig's private members. The
// data pointer each receives is the rig given to SmsInitialize.
struct SessionManagerRig::Callbacks
{
    static Status registerClient(SmsConn conn, SmPointer data, char *previousId)
    {
        auto *rig = static_cast<SessionManagerRig *>(data);
        // A client that names a previous ID keeps it; otherwise a new one is generated. Both
        // strings are malloc'ed and ours to release, and the two checks below free whichever
        // exists exactly once.
        char *id = previousId ? previousId : SmsGenerateClientID(conn);
        const Status status = SmsRegisterClientReply(conn, id);
        if (id != previousId)
            std::free(id);
        if (previousId)
            std::free(previousId);
        rig->m_registered = status != 0;
        return status;
    }

    static void interactRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }

    static void interactDone(SmsConn, SmPointer, Bool) { }

    // A save requested by the client is ignored; saves start only from saveYourselfForLogout().
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) { }

    // Phase 2 waits for other clients to finish phase 1; with a single client it can start at
    // once.
    static void phase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

    static void saveYourselfDone(SmsConn, SmPointer data, Bool success)
    {
        auto *rig = static_cast<SessionManagerRig *>(data);
        rig->m_saveDone = true;
        rig->m_saveSucceeded = success != 0;
    }

    static void closeConnection(SmsConn conn, SmPointer data, int count, char **reasons)
    {
        auto *rig = static_cast<SessionManagerRig *>(data);
        SmFreeReasons(count, reasons);
        // This frees the session connection only. The ICE connection stays in m_ice until
        // process() meets an I/O error or the destructor closes it.
        SmsCleanUp(conn);
        rig->m_client = nullptr;
        rig->m_closed = true;
    }

    static void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
    {
        // libSM hands over both the properties and their array. None are kept, which is why
        // getProperties returns an empty list.
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }

    static void deleteProperties(SmsConn, SmPointer, int count, char **names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }

    static void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

    static Status newClient(
        SmsConn conn, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks, char **failure)
    {
        auto *rig = static_cast<SessionManagerRig *>(data);
        // Returning 0 refuses the client. libSM frees the reason, so it has to be a malloc'ed
        // copy.
        if (rig->m_client) {
            *failure = strdup("this session manager serves one client");
            return 0;
        }
        // Each bit of the mask announces one callback filled in below, so the two lists must
        // change together.
        rig->m_client = conn;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask
            | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask
            | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client = { registerClient, data };
        callbacks->interact_request = { interactRequest, data };
        callbacks->interact_done = { interactDone, data };
        callbacks->save_yourself_request = { saveYourselfRequest, data };
        callbacks->save_yourself_phase2_request = { phase2Request, data };
        callbacks->save_yourself_done = { saveYourselfDone, data };
        callbacks->close_connection = { closeConnection, data };
        callbacks->set_properties = { setProperties, data };
        callbacks->delete_properties = { deleteProperties, data };
        callbacks->get_properties = { getProperties, data };
        return 1;
    }
};

SessionManagerRig::SessionManagerRig() = default;

SessionManagerRig::~SessionManagerRig()
{
    // The notifiers go first, so that none still watches a descriptor when ICE closes it.
    qDeleteAll(m_listenNotifiers);
    delete m_iceNotifier;
    if (m_ice) {
        // Without shutdown negotiation the close takes effect at once instead of waiting for the
        // client's agreement.
        IceSetShutdownNegotiation(static_cast<IceConn>(m_ice), False);
        IceCloseConnection(static_cast<IceConn>(m_ice));
    }
    if (m_listeners)
        IceFreeListenObjs(m_listenCount, reinterpret_cast<IceListenObj *>(m_listeners));
}

bool SessionManagerRig::listen()
{
    char error[256] = {};
    // Registers XSMP with ICE, which has to happen before a client's connection is processed.
    if (!SmsInitialize("Kestova tests", "1.0", Callbacks::newClient, this, acceptAnyHost,
            sizeof error, error)) {
        m_error = QString::fromLocal8Bit(error);
        return false;
    }
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&m_listenCount, &listeners, sizeof error, error)) {
        m_error = QString::fromLocal8Bit(error);
        return false;
    }
    m_listeners = reinterpret_cast<void **>(listeners);
    char *ids = IceComposeNetworkIdList(m_listenCount, listeners);
    m_address = QString::fromLocal8Bit(ids);
    std::free(ids);
    for (int i = 0; i < m_listenCount; ++i) {
        // ICE falls back on this procedure when a client offers no authentication data it can use.
        IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
        auto *notifier = new QSocketNotifier(
            IceGetListenConnectionNumber(listeners[i]), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, i] { acceptOn(i); });
        m_listenNotifiers.append(notifier);
    }
    return true;
}

void SessionManagerRig::acceptOn(int index)
{
    IceAcceptStatus status;
    IceConn ice
        = IceAcceptConnection(reinterpret_cast<IceListenObj *>(m_listeners)[index], &status);
    if (!ice || status != IceAcceptSuccess || m_ice)
        return;
    m_ice = ice;
    // The connection is not fully set up when IceAcceptConnection returns; the messages that
    // complete it arrive through this notifier.
    m_iceNotifier = new QSocketNotifier(IceConnectionNumber(ice), QSocketNotifier::Read, this);
    connect(m_iceNotifier, &QSocketNotifier::activated, this, &SessionManagerRig::process);
}

void SessionManagerRig::process()
{
    auto *ice = static_cast<IceConn>(m_ice);
    if (!ice)
        return;
    if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) {
        // Disabled before the descriptor closes, and not deleted, because this slot runs from the
        // notifier's own signal. The destructor deletes it.
        m_iceNotifier->setEnabled(false);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
        m_ice = nullptr;
        m_client = nullptr;
        m_closed = true;
    }
}

void SessionManagerRig::saveYourselfForLogout()
{
    // Cleared so that saveDone() reports this save and not an earlier one; saveYourselfDone sets
    // it again when the client answers.
    m_saveDone = false;
    if (m_client)
        SmsSaveYourself(
            static_cast<SmsConn>(m_client), SmSaveBoth, True, SmInteractStyleAny, False);
}

void SessionManagerRig::die()
{
    // Only sends the message: clientClosed() turns true later, in closeConnection or on an I/O
    // error in process().
    if (m_client)
        SmsDie(static_cast<SmsConn>(m_client));
}
