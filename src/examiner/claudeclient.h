#pragma once

#include "canceltoken.h"
#include "json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stdexcept>

// The one gateway through which every examiner request reaches the model: the Anthropic
// Messages API (streamed server-sent events, retries with back-off) or, with the backend
// "claudeCode", the Claude Code command-line tool. A plain value; nothing is kept between calls.
class ClaudeClient
{
public:
    // One reply: its content blocks in block-index order, its stop reason and usage.
    struct Response
    {
        QList<QJsonObject> content;
        QString stopReason;
        QJsonObject usage;

        // The "text" of every block of type "text", run together.
        QString text() const;
        QJsonArray contentArray() const;
        bool operator==(const Response &) const = default;
    };

    // The client's own failures; what() is the text shown to the user.
    class ClientError : public std::runtime_error
    {
    public:
        enum class Kind { http, refusal, badJSON, noKey, truncated, tooLarge };

        static ClientError http(int status, const QString &message);
        static ClientError refusal(const QString &detail);
        static ClientError badJSON(const QString &replyText);
        static ClientError noKey();
        // A key that cannot go into a request header; the key itself is never shown.
        static ClientError unusableKey();
        static ClientError truncated();
        // The reply holds more than can be kept; the text says what.
        static ClientError tooLarge(const QString &what);

        Kind kind() const { return m_kind; }
        // The status code of an http error, else 0.
        int status() const { return m_status; }
        // The message of an http error, the detail of a refusal, the reply text of badJSON.
        // Error texts never hold the API key.
        const QString &payload() const { return m_payload; }
        QString description() const { return QString::fromUtf8(what()); }

    private:
        ClientError(Kind kind, int status, const QString &payload, const QString &description);

        Kind m_kind;
        int m_status = 0;
        QString m_payload;
    };

    // The network failed: no connection, no response head, a cut or a stalled transfer.
    class TransportError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // The configured service address cannot be used; nothing was sent.
    class EndpointError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // How the client waits between attempts; tests replace it to run without real waits.
    using Sleep
        = std::function<QCoro::Task<void>(std::chrono::milliseconds, QPointer<CancelToken>)>;

    static constexpr std::chrono::milliseconds defaultTransferTimeout = std::chrono::minutes(15);

    ClaudeClient() = default;
    ClaudeClient(
        QString apiKey, QString model, QString backend, QString cliPath, QString configDir);

    QString apiKey;
    QString model;
    QString backend;
    QString cliPath;
    QString configDir;

    // Sends one request body and returns the reply. useFallbacks asks the service to fall back
    // to another model when the requested one is unavailable. May throw ClientError,
    // TransportError, EndpointError, Cancelled, or the Claude Code backend's errors.
    QCoro::Task<Response> send(
        QJsonObject body, bool useFallbacks, QPointer<CancelToken> cancel = nullptr) const;

    // Reads the reply's text as one JSON record; throws ClientError::badJSON.
    template <Json::Record T> static T decode(const Response &response);

    // How long either backend may stay silent before the request is given up.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    std::chrono::milliseconds transferTimeout() const { return m_transferTimeout; }
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

    // "https://api.anthropic.com" + "/v1/messages", or the address in ANTHROPIC_BASE_URL, which
    // may use plain http only for this computer. Throws EndpointError.
    static QUrl endpoint();

private:
    [[noreturn]] static void throwBadJSON(QString text, const char *problem);

    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    Sleep m_sleep;
};

template <Json::Record T> T ClaudeClient::decode(const Response &response)
{
    QString text = response.text();
    try {
        return Json::decode<T>(text.toUtf8());
    } catch (const Json::DecodeError &error) {
        throwBadJSON(std::move(text), error.what());
    }
}
