#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

// A scripted HTTP/1.1 server on 127.0.0.1 for tests: each request gets the next queued reply,
// its body sent in small chunked-transfer pieces with pauses, possibly cut or stalled midway.
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    enum class Ending {
        complete, // the whole body, then the terminating chunk
        cut, // the connection is closed after `cutAfter` body bytes
        stall, // `cutAfter` body bytes, then nothing until the client gives up
    };

    struct Reply
    {
        int status = 200;
        QByteArray contentType = "text/event-stream";
        QByteArray body;
        qsizetype chunkSize = 0; // 0: the body in one piece
        int pauseMs = 0; // between pieces
        Ending ending = Ending::complete;
        qsizetype cutAfter = 0;
        // Sent after the status line and Content-Type, in this order.
        QList<std::pair<QByteArray, QByteArray>> headers {};
        // false: a Content-Length of the whole body and the bytes as they are, as file servers
        // answer; a cut then leaves the client short of the announced length. A complete answer
        // keeps the connection open then, as a file server's keep-alive does (a close right after
        // the answer can reach Qt before it has seen its request written, and Qt then sends the
        // request again).
        bool chunked = true;
        // How long a cut waits before closing, so that the client has read what was sent.
        int closeDelayMs = 0;
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers {}; // in the order received
        QByteArray body;

        // The value of the first header of that name (any case), empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        QJsonObject json() const;
    };

    // Answers a request when no scripted reply is queued.
    using Handler = std::function<Reply(const Request &)>;

    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    bool start();
    // http://127.0.0.1:<port>
    QUrl url() const;

    void enqueue(const Reply &reply);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<Request> &requests() const { return m_requests; }
    qsizetype pendingReplies() const { return m_replies.size(); }

    // One server-sent event: an "event:" line, a "data:" line with the compact object, a blank.
    static QByteArray event(const QJsonObject &data);
    static Reply sse(const QList<QJsonObject> &events, qsizetype chunkSize = 7, int pauseMs = 1);
    static Reply status(int code, const QByteArray &body);
    // A complete streamed reply whose one text block holds `text` (an optional thinking block
    // with a signature first), stopping with end_turn.
    static Reply textReply(const QString &text, bool withThinking = false);

private:
    struct Connection;
    void accept();
    void readRequest(Connection *connection);
    void respond(Connection *connection);
    void sendNext(Connection *connection);

    QTcpServer m_server;
    QList<Reply> m_replies;
    Handler m_handler;
    QList<Request> m_requests;
    QList<Connection *> m_connections;
};
