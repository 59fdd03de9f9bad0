/*
 * Accepts connections on a loopback port, collects each request until it is whole, records it and
 * answers from the script. Data moves through accept(), readRequest(), respond() and sendNext(),
 * with a Connection holding the input buffer, the chosen reply and the send position. sendNext()
 * is driven by a single-shot timer, so replies trickle out through the event loop and a test must
 * keep that loop running. The static builders turn JSON objects into server-sent event bodies or
 * plain JSON errors for enqueue(). Queued replies go first, then the handler, then a 418.
 */
#include "loopbackserver.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

// State of one client socket. It is created in accept() and deleted in the disconnected handler or
// the server's destructor; the socket is not owned here. The timer is a value member, so deleting
// the Connection also stops any pending send.
struct LoopbackServer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray received;
    Reply reply;
    qsizetype sent = 0;
    QTimer timer;
};

namespace {

// Codes outside the table, such as the 418 that respond() falls back to, get the word "Status", so
// the status line still has its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 408:
        return "Request Timeout";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 529:
        return "Overloaded";
    default:
        return "Status";
    }
}

// Frames bytes for chunked transfer: the size in hexadecimal, then the data. For example, 26 bytes
// are sent after "1a". Empty input would produce the "0" chunk that ends a body, so sendNext()
// must not pass an empty piece.
QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

} // namespace

QByteArray LoopbackServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns empty bytes
// for both.
bool LoopbackServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that is empty, malformed or not a JSON object yields an empty object, so a test that must
// tell these apart should look at the raw body.
QJsonObject LoopbackServer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

LoopbackServer::~LoopbackServer()
{
    // The sockets are children of m_server and are destroyed after this body has run.
    // Disconnecting them first keeps a late disconnected signal from reaching the handler, which
    // would use a Connection already deleted here.
    for (Connection *connection : std::as_const(m_connections)) {
        connection->socket->disconnect(this);
        delete connection;
    }
}

bool LoopbackServer::start()
{
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide. Call
    // url() after this has succeeded, as there is no port to report before.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackServer::enqueue(const Reply &reply)
{
    m_replies.append(reply);
}

QByteArray LoopbackServer::event(const QJsonObject &data)
{
    // Compact JSON contains no line breaks, so the object fits on the single "data:" line. The
    // event name repeats the object's own "type", and the blank line ends the event.
    return "event: " + data.value(u"type").toString().toUtf8()
        + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

LoopbackServer::Reply LoopbackServer::textReply(const QString &text, bool withThinking)
{
    // Adds the type and block index that the content block events share to the payload particular
    // to each.
    auto blockEvent = [](const char *type, int index, const QJsonObject &payload) {
        QJsonObject event = payload;
        event.insert(QStringLiteral("type"), QLatin1StringView(type));
        event.insert(QStringLiteral("index"), index);
        return event;
    };
    QList<QJsonObject> events{QJsonObject{
        {"type", "message_start"},
        {"message", QJsonObject{{"usage", QJsonObject{{"input_tokens", 10}}}}}}};
    int index = 0;
    if (withThinking) {
        events.append(blockEvent("content_block_start", index,
                                 {{"content_block", QJsonObject{{"type", "thinking"},
                                                                {"thinking", ""}}}}));
        events.append(blockEvent("content_block_delta", index,
                                 {{"delta", QJsonObject{{"type", "thinking_delta"},
                                                        {"thinking", "Weighing it."}}}}));
        events.append(blockEvent("content_block_delta", index,
                                 {{"delta", QJsonObject{{"type", "signature_delta"},
                                                        {"signature", "sig-1"}}}}));
        events.append(blockEvent("content_block_stop", index, {}));
        // Blocks are numbered in order: the text block has index 1 after a thinking block and
        // index 0 without one.
        ++index;
    }
    events.append(blockEvent("content_block_start", index,
                             {{"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}}));
    events.append(blockEvent("content_block_delta", index,
                             {{"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}}));
    events.append(blockEvent("content_block_stop", index, {}));
    events.append(QJsonObject{{"type", "message_delta"},
                              {"delta", QJsonObject{{"stop_reason", "end_turn"}}},
                              {"usage", QJsonObject{{"output_tokens", 20}}}});
    events.append(QJsonObject{{"type", "message_stop"}});
    // Pieces of 512 bytes without a pause keep ordinary replies quick; tests of awkward splits can
    // call sse() with its small default pieces.
    return sse(events, 512, 0);
}

LoopbackServer::Reply LoopbackServer::sse(
    const QList<QJsonObject> &events, qsizetype chunkSize, int pauseMs)
{
    Reply reply;
    for (const QJsonObject &data : events)
        reply.body += event(data);
    reply.chunkSize = chunkSize;
    reply.pauseMs = pauseMs;
    return reply;
}

LoopbackServer::Reply LoopbackServer::status(int code, const QByteArray &body)
{
    Reply reply;
    reply.status = code;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

// Takes every pending connection and wires its socket and timer. The lambdas hold a raw Connection
// pointer, which stays valid until the disconnected handler deletes it.
void LoopbackServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection;
        connection->socket = socket;
        connection->timer.setSingleShot(true);
        m_connections.append(connection);
        connect(
            socket, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
        connect(&connection->timer, &QTimer::timeout, this,
            [this, connection] { sendNext(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            connection->timer.stop();
            m_connections.removeOne(connection);
            // The socket is still emitting its signal here, so its deletion is left to the event
            // loop. The Connection goes at once, and code that may trigger a disconnect must not
            // touch it afterwards.
            connection->socket->deleteLater();
            delete connection;
        });
    }
}

// Runs on each readyRead and parses the buffer from its start until the request is whole, so a
// request may arrive in any number of pieces.
void LoopbackServer::readRequest(Connection *connection)
{
    connection->received += connection->socket->readAll();
    const qsizetype headEnd = connection->received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = connection->received.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or with nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With headEnd at 100 and a Content-Length of 20, the
    // request is whole at 124 bytes. Without a Content-Length the length stays 0 and the request
    // ends at the blank line.
    if (connection->received.size() < headEnd + 4 + length)
        return;
    request.body = connection->received.mid(headEnd + 4, length);
    connection->received.clear();
    // Record the request before answering: respond() reads the method, and the handler's argument,
    // from the last entry.
    m_requests.append(request);
    respond(connection);
}

void LoopbackServer::respond(Connection *connection)
{
    if (!m_replies.isEmpty()) {
        connection->reply = m_replies.takeFirst();
    } else if (m_handler) {
        connection->reply = m_handler(m_requests.constLast());
    } else {
        Reply unscripted = status(418, R"({"error":"no reply scripted for this request"})");
        connection->reply = unscripted;
    }
    Reply &reply = connection->reply;
    // A HEAD answer has no body to cut or stall, so those endings are dropped.
    if (m_requests.constLast().method == "HEAD")
        reply.ending = Ending::complete;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType + "\r\n";
    for (const auto &[name, value] : std::as_const(reply.headers))
        head += name + ": " + value + "\r\n";
    head += reply.chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                          : "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // A complete reply with a Content-Length leaves out "Connection: close"; chunked, cut and
    // stalled replies announce the close.
    const bool keepAlive = !reply.chunked && reply.ending == Ending::complete;
    head += keepAlive ? QByteArray("\r\n") : QByteArray("Connection: close\r\n\r\n");
    connection->socket->write(head);
    if (m_requests.constLast().method == "HEAD") {
        // Cleared after the head was built, so Content-Length still gives the size of the body
        // that a GET would receive.
        reply.body.clear();
        if (!reply.chunked) {
            connection->socket->disconnectFromHost();
            return;
        }
    }
    // A kept-alive connection can serve several requests, so the position starts again for each
    // reply.
    connection->sent = 0;
    sendNext(connection);
}

// Sends one piece per call and lets the timer call it again. A 20-byte body with chunkSize 7 goes
// out as 7, 7 and 6 bytes, and a fourth call finds nothing left and applies the ending. An empty
// body goes straight to the ending.
void LoopbackServer::sendNext(Connection *connection)
{
    const Reply &reply = connection->reply;
    const bool stops = reply.ending == Ending::cut || reply.ending == Ending::stall;
    // Clamped to the body, so a cutAfter beyond its end sends the whole body before the cut or
    // stall.
    const qsizetype limit = stops ? std::min(reply.cutAfter, reply.body.size()) : reply.body.size();
    if (connection->sent >= limit) {
        if (reply.ending == Ending::cut) {
            connection->socket->flush();
            // The delayed close captures the socket and uses it as context, not the Connection:
            // the client may hang up during the delay, which deletes the Connection, and a
            // destroyed socket cancels the call.
            QTcpSocket *socket = connection->socket;
            QTimer::singleShot(
                reply.closeDelayMs, socket, [socket] { socket->disconnectFromHost(); });
        } else if (reply.ending == Ending::complete && reply.chunked) {
            connection->socket->write("0\r\n\r\n");
            connection->socket->disconnectFromHost();
        }
        return; // a stall leaves the connection open and silent
    }
    const qsizetype size = reply.chunkSize > 0 ? reply.chunkSize : limit;
    const QByteArray piece
        = reply.body.mid(connection->sent, std::min(size, limit - connection->sent));
    connection->sent += piece.size();
    connection->socket->write(reply.chunked ? chunk(piece) : piece);
    // Even a pause of 0 goes through the event loop, so a long body does not recurse and the
    // client can run between pieces.
    connection->timer.start(reply.pauseMs);
}
