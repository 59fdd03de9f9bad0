/*
 * Sends one request to the model and turns the streamed answer into a Response. send() picks the
 * backend, checks the key, builds the HTTP request and runs the retry loop, while stream() makes a
 * single attempt and reports how it failed through the exception type. That type steers the loop:
 * http errors may be retried or resent without fallbacks, transport errors are retried after a
 * fixed wait, and the rest go straight to the caller. Server text is stripped of the key inside
 * stream(), before it enters an exception.
 */
#include "claudeclient.h"

#include "claudecodebackend.h"
#include "durationtext.h"
#include "graphemes.h"
#include "messagestream.h"
#include "wakeup.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr auto defaultBaseUrl = "https://api.anthropic.com";
constexpr auto transportRetryWait = 2s;
constexpr int overloadRetries = 3;
constexpr int transportRetries = 2;

// 3 s, 6 s, 12 s after the first, second and third failure.
std::chrono::milliseconds overloadWait(int failures)
{
    return std::chrono::milliseconds(1500 << (failures + 1));
}

// Statuses worth another attempt with the same request: timeout, conflict, rate limit and every
// server error. Others, such as 401, would fail the same way again.
bool isOverload(int status)
{
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

bool isThisComputer(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Shown in error messages, so user name, password, query and fragment are dropped, as they may
// hold credentials.
QString shownAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// The service's error bodies are a line of JSON, a proxy's an HTML page of a few KB; one
// larger than this is refused rather than read.
constexpr qsizetype maxErrorBody = qsizetype(1) << 20;
// What the network layer may hold for us between two reads.
constexpr qint64 readBufferBytes = qint64(256) << 10;

// The body of an error response, its lines run together.
QString joinedLines(const QByteArray &body)
{
    QString text = QString::fromUtf8(body);
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

// A server may echo the key back in what it says; it must not reach the screen or a log.
QString redacted(QString text, const QString &key)
{
    // An empty search string matches at every position, so without this check the marker would be
    // scattered through the whole text.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("[API key]"));
    return text;
}

// A line break in the key would end the header and start another.
bool fitsInAHeader(const QString &key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// One HTTP exchange, no retries.
QCoro::Task<ClaudeClient::Response> stream(QNetworkAccessManager &network,
    const QNetworkRequest &request, const QByteArray &payload, QString apiKey,
    std::chrono::milliseconds transferTimeout, QPointer<CancelToken> cancel)
{
    throwIfCancelled(cancel);
    Wakeup wakeup;
    const std::unique_ptr<QNetworkReply> reply(network.post(request, payload));
    reply->setReadBufferSize(readBufferBytes);
    // Declared after the reply, so it runs before the reply is deleted. It ends the transfer when
    // an exception, such as Cancelled, leaves the loop early.
    const auto abortIfRunning = qScopeGuard([&reply] {
        if (!reply->isFinished())
            reply->abort();
    });
    // Data, the end of the reply and cancellation all wake the same wait. The loop does not learn
    // which one happened, so it checks all three conditions again on each pass.
    const auto wake = [&wakeup] { wakeup.notify(); };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, wakeup.context(), wake);
    QObject::connect(reply.get(), &QNetworkReply::finished, wakeup.context(), wake);
    if (cancel)
        QObject::connect(cancel.data(), &CancelToken::cancelled, wakeup.context(), wake);

    MessageStream events;
    QByteArray errorBody;
    // Empty until the response head has arrived. Until then it is unknown whether the bytes belong
    // to the event stream or to an error body, so nothing is read.
    std::optional<int> status;
    for (;;) {
        throwIfCancelled(cancel);
        if (!status) {
            const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (code.isValid())
                status = code.toInt();
        }
        if (status && reply->isOpen()) {
            const QByteArray bytes = reply->readAll();
            if (*status == 200) {
                try {
                    events.feed(bytes);
                } catch (const ClaudeClient::ClientError &error) {
                    // An error found within a 200 stream can also quote the key, so it is rebuilt
                    // with the redacted payload. Its status is kept, because send() decides on a
                    // retry by it.
                    if (error.kind() != ClaudeClient::ClientError::Kind::http)
                        throw;
                    throw ClaudeClient::ClientError::http(
                        error.status(), redacted(error.payload(), apiKey));
                }
            } else {
                // Checked before appending, so the body never grows past the limit; exactly 1 MiB
                // is still accepted. The tooLarge kind is not http, so send() does not retry it.
                if (errorBody.size() + bytes.size() > maxErrorBody)
                    throw ClaudeClient::ClientError::tooLarge(
                        QStringLiteral("The examiner's reply is too large: its error message "
                                       "(status %1) is over %2 MiB.")
                            .arg(*status)
                            .arg(maxErrorBody >> 20));
                errorBody += bytes;
            }
        }
        // Tested after the read above, so bytes that arrived together with the end of the reply
        // are taken in before the loop is left.
        if (reply->isFinished())
            break;
        co_await wakeup.wait();
    }
    throwIfCancelled(cancel);

    // Qt reports error statuses as reply errors too: the status attribute tells a response
    // from a failed transport.
    if (status && *status != 200)
        throw ClaudeClient::ClientError::http(*status, redacted(joinedLines(errorBody), apiKey));
    // Qt aborts a reply whose transfer timeout runs out, which shows up as a cancelled operation.
    // The user's own cancellation has already thrown Cancelled above, so what is left here means
    // silence from the service.
    if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError)
        throw ClaudeClient::TransportError(
            QStringLiteral("The examiner service sent nothing for %1.")
                .arg(DurationText::describe(transferTimeout))
                .toStdString());
    // Also covers a connection cut after a 200 head: the events gathered so far are dropped and
    // the attempt counts as a transport failure.
    if (!status || reply->error() != QNetworkReply::NoError)
        throw ClaudeClient::TransportError(redacted(reply->errorString(), apiKey).toStdString());
    co_return events.finish();
}

} // namespace

QString ClaudeClient::Response::text() const
{
    QString joined;
    for (const QJsonObject &block : content) {
        if (block.value(u"type").toString() == u"text" && block.value(u"text").isString())
            joined += block.value(u"text").toString();
    }
    return joined;
}

QJsonArray ClaudeClient::Response::contentArray() const
{
    QJsonArray blocks;
    for (const QJsonObject &block : content)
        blocks.append(block);
    return blocks;
}

ClaudeClient::ClientError::ClientError(
    Kind kind, int status, const QString &payload, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_status(status)
    , m_payload(payload)
{ }

ClaudeClient::ClientError ClaudeClient::ClientError::http(int status, const QString &message)
{
    // Only the description is shortened. The payload keeps the whole message, which send()
    // searches for the word "fallback".
    return ClientError(Kind::http, status, message,
        QStringLiteral("Claude API error ") + QString::number(status) + QStringLiteral(": ")
            + Graphemes::leading(message, 400));
}

ClaudeClient::ClientError ClaudeClient::ClientError::refusal(const QString &detail)
{
    return ClientError(Kind::refusal, 0, detail,
        QStringLiteral("The model declined this request (") + detail + QStringLiteral(")."));
}

ClaudeClient::ClientError ClaudeClient::ClientError::badJSON(const QString &replyText)
{
    return ClientError(Kind::badJSON, 0, replyText,
        QStringLiteral("Could not parse the examiner's reply: ")
            + Graphemes::leading(replyText, 200));
}

ClaudeClient::ClientError ClaudeClient::ClientError::noKey()
{
    return ClientError(
        Kind::noKey, 0, {}, QStringLiteral("No Anthropic API key. Add one in Settings (Ctrl+,)."));
}

ClaudeClient::ClientError ClaudeClient::ClientError::unusableKey()
{
    // Shares the noKey kind, so code that switches on kind() handles it like a missing key; only
    // the description differs.
    return ClientError(Kind::noKey, 0, {},
        QStringLiteral("The Anthropic API key holds a line break or another control character. "
                       "Enter it again in Settings (Ctrl+,)."));
}

ClaudeClient::ClientError ClaudeClient::ClientError::tooLarge(const QString &what)
{
    return ClientError(Kind::tooLarge, 0, what, what);
}

ClaudeClient::ClientError ClaudeClient::ClientError::truncated()
{
    return ClientError(Kind::truncated, 0, {},
        QStringLiteral("The examiner's reply was cut off (max_tokens). Try again."));
}

void ClaudeClient::throwBadJSON(QString text, const char *problem)
{
    // The parser's problem is appended to the reply, so payload() of this error is not the bare
    // reply text.
    text += QStringLiteral(" \u2014 ");
    text += QString::fromUtf8(problem);
    throw ClientError::badJSON(text);
}

ClaudeClient::ClaudeClient(
    QString apiKey, QString model, QString backend, QString cliPath, QString configDir)
    : apiKey(std::move(apiKey))
    , model(std::move(model))
    , backend(std::move(backend))
    , cliPath(std::move(cliPath))
    , configDir(std::move(configDir))
{ }

QUrl ClaudeClient::endpoint()
{
    QString base = qEnvironmentVariable("ANTHROPIC_BASE_URL");
    // A variable that is set but empty counts as unset.
    if (base.isEmpty())
        base = QString::fromLatin1(defaultBaseUrl);
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw EndpointError("ANTHROPIC_BASE_URL is not a valid web address.");
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && !(scheme == u"http" && isThisComputer(url.host())))
        throw EndpointError(
            (QStringLiteral("ANTHROPIC_BASE_URL must be an https address (plain http is accepted "
                            "only for this computer): ")
                + shownAddress(url))
                .toStdString());
    // Trailing slashes go first so that the join has exactly one: "/proxy/" becomes
    // "/proxy/v1/messages", and an empty path or "/" becomes "/v1/messages".
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/messages"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<ClaudeClient::Response> ClaudeClient::send(
    QJsonObject body, bool useFallbacks, QPointer<CancelToken> cancel) const
{
    // The caller's client may be gone by the time a wait ends.
    const ClaudeClient self = *this;
    throwIfCancelled(cancel);
    // This path returns before the key checks, since it does not use the API key. useFallbacks and
    // the retry loop below do not apply to it either.
    if (self.backend == u"claudeCode") {
        ClaudeCodeBackend::Options options;
        options.idleTimeout = self.m_transferTimeout;
        options.cancel = cancel;
        co_return co_await ClaudeCodeBackend::send(
            std::move(body), self.model, self.cliPath, self.configDir, options);
    }
    if (self.apiKey.isEmpty())
        throw ClientError::noKey();
    if (!fitsInAHeader(self.apiKey))
        throw ClientError::unusableKey();

    // A copy, so that body stays as the caller gave it and can be sent again without the fallbacks
    // entry. Any model or stream value already in it is overwritten in the copy.
    QJsonObject request = body;
    request.insert(QStringLiteral("model"), self.model);
    request.insert(QStringLiteral("stream"), true);
    if (useFallbacks)
        request.insert(QStringLiteral("fallbacks"), QStringLiteral("default"));

    QNetworkRequest http(endpoint());
    http.setRawHeader("content-type", "application/json");
    http.setRawHeader("x-api-key", self.apiKey.toUtf8());
    http.setRawHeader("anthropic-version", "2026-10-21");
    if (useFallbacks)
        http.setRawHeader("anthropic-beta", "server-side-fallback-2026-07-01");
    http.setTransferTimeout(int(self.m_transferTimeout.count()));
    // A redirect would carry the key to wherever it points.
    http.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray payload = QJsonDocument(request).toJson(QJsonDocument::Compact);

    const Sleep sleep = self.m_sleep ? self.m_sleep : Sleep(cancellableSleep);
    QNetworkAccessManager network;
    int failures = 0;
    for (;;) {
        // co_await is not allowed inside a catch handler, so the handlers only store the error and
        // the waiting is done after them.
        std::optional<ClientError> httpFailure;
        std::optional<TransportError> transportFailure;
        try {
            co_return co_await stream(
                network, http, payload, self.apiKey, self.m_transferTimeout, cancel);
        } catch (const ClientError &error) {
            if (error.kind() != ClientError::Kind::http)
                throw;
            httpFailure = error;
        } catch (const TransportError &error) {
            transportFailure = error;
        }

        if (httpFailure) {
            const int status = httpFailure->status();
            // One counter serves both kinds of failure. Overloads alone allow three retries, so
            // the fourth failure is thrown; after two overloads, a transport failure is thrown at
            // once, because its limit of two is already reached.
            if (isOverload(status) && failures < overloadRetries) {
                // The counter is raised only after the wait, so the first failure passes 0 and
                // waits 3 s.
                co_await sleep(overloadWait(failures), cancel);
            } else if (status == 400 && useFallbacks
                && httpFailure->payload().toLower().contains(u"fallback")) {
                // The service rejected the fallbacks option itself, so the request starts over
                // without it and with a fresh failure count. With false passed on, this branch
                // cannot be taken a second time.
                co_return co_await self.send(body, false, cancel);
            } else {
                throw *httpFailure;
            }
        } else {
            if (failures >= transportRetries)
                throw *transportFailure;
            co_await sleep(transportRetryWait, cancel);
        }
        // A replaced sleep function may return normally despite a cancellation, so the token is
        // checked again before the next attempt.
        throwIfCancelled(cancel);
        ++failures;
    }
}
