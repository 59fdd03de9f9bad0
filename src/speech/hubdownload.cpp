/*
 * Runs one transfer, driven by the reply's signals and a single watchdog timer. request() sends a
 * GET; headersArrived() judges the answer and either follows a redirect with a new request or
 * settles where the bytes go; readBody() appends them, and replyFinished() decides whether the
 * file is complete. On trouble fail() records the reason, stopReply() lets go of m_reply and
 * finish() sets m_done. The slots test those two members again after calling each other, since the
 * call may have ended the transfer or replaced the reply.
 */
#include "hubdownload.h"

#include "hubendpoint.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>

namespace {

constexpr int maxRedirects = 10;
constexpr qint64 readPiece = 256 * 1024;

// Lower case lets hex digests be compared as plain text. An empty result means that the tag gives
// no checksum.
QByteArray unquoted(QByteArray tag)
{
    tag = tag.trimmed();
    // A weak tag names a version, not the bytes.
    if (tag.startsWith("W/"))
        return {};
    if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"'))
        tag = tag.mid(1, tag.size() - 2);
    return tag.toLower();
}

// "bytes 100-199/1000": the first byte and the whole size (-1 when "*").
bool parseContentRange(const QByteArray &header, qint64 *first, qint64 *total)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const QByteArray rest = value.mid(6);
    const qsizetype dash = rest.indexOf('-');
    const qsizetype slash = rest.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool ok = false;
    *first = rest.left(dash).toLongLong(&ok);
    if (!ok)
        return false;
    const QByteArray size = rest.mid(slash + 1);
    *total = size == "*" ? -1 : size.toLongLong(&ok);
    return ok;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Filling in the default ports makes an address without a port equal to the same one with 443
    // (https) or 80 spelled out.
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

HubDownload::HubDownload(
    QNetworkAccessManager *network, const QUrl &url, const QString &partPath, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_url(url)
    , m_file(partPath)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &HubDownload::timedOut);
}

HubDownload::~HubDownload()
{
    // Disconnects the reply, so that none of its later signals reach a destroyed object.
    stopReply();
}

void HubDownload::start()
{
    // Unbuffered, so that a failed write reports the system's reason at once.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        fail(
            m_file.error() == QFileDevice::ResourceError ? Failure::diskFull : Failure::writeFailed,
            m_file.errorString());
        finish();
        return;
    }
    // ReadWrite keeps what the file already holds, and that counts as received. A new file gives
    // 0, for which request() sends no Range header.
    m_received = m_file.size();
    m_resumedFrom = m_received;
    m_file.seek(m_received);
    request(m_url);
}

void HubDownload::cancel()
{
    fail(Failure::cancelled);
    stopReply();
    finish();
}

void HubDownload::request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent",
        "Kestova/" + QCoreApplication::applicationVersion().toLatin1() + " (model store)");
    // Byte for byte as stored, so that ranges and checksums hold.
    request.setRawHeader("Accept-Encoding", "identity");
    // With 1000 bytes on disk this sends "bytes=1000-": everything from the first byte still
    // wanted to the end.
    if (m_received > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_received) + '-');
    const QByteArray token = HubEndpoint::token();
    // base() can throw; the request then goes out without the token.
    try {
        // The token is for the hub, never for the storage it redirects to.
        if (!token.isEmpty() && sameOrigin(url, HubEndpoint::base()))
            request.setRawHeader("Authorization", "Bearer " + token);
    } catch (const std::exception &) { }
    m_headersSeen = false;
    m_reply = m_network->get(request);
    // Caps what Qt holds in memory at 1 MiB, so that a slow disk holds back the network instead of
    // letting the buffer grow.
    m_reply->setReadBufferSize(4 * readPiece);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HubDownload::headersArrived);
    connect(m_reply, &QNetworkReply::readyRead, this, &HubDownload::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &HubDownload::replyFinished);
    // Each redirect comes through here again and so gets a full wait for its own answer.
    m_watchdog.start(HubEndpoint::answerTimeout());
}

void HubDownload::headersArrived()
{
    // Reached from metaDataChanged, which may come repeatedly, and from readBody() and
    // replyFinished(); the flag lets the final answer be judged only once.
    if (m_headersSeen || !m_reply || m_done)
        return;
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    const int status = code.toInt();
    // Only the first answer may supply the checksum, since an ETag after a redirect comes from the
    // storage. This must be read before m_redirects is raised below.
    const bool firstAnswer = m_redirects == 0;

    if (status >= 300 && status < 400 && m_reply->hasRawHeader("Location")) {
        // The hub names the checksum of a large file on its redirect to the storage.
        if (firstAnswer && m_reply->hasRawHeader("X-Linked-Etag"))
            m_hubChecksum = unquoted(m_reply->rawHeader("X-Linked-Etag"));
        // Location may be relative, so it is resolved against the address that sent it.
        const QUrl target = m_reply->url().resolved(
            QUrl::fromEncoded(m_reply->rawHeader("Location"), QUrl::StrictMode));
        if (!HubEndpoint::mayFollow(target)) {
            fail(Failure::redirect, target.host().isEmpty() ? target.toString() : target.host());
            stopReply();
            finish();
            return;
        }
        // With a limit of 10 the tenth redirect is still followed and the eleventh fails.
        if (++m_redirects > maxRedirects) {
            fail(Failure::redirect, QStringLiteral("too many redirects"));
            stopReply();
            finish();
            return;
        }
        // The old reply has to be detached before request() overwrites m_reply, or its remaining
        // signals would be taken for the new one's.
        stopReply();
        request(target);
        return;
    }

    m_headersSeen = true;
    m_status = status;
    if (status == 200) {
        if (m_received > 0) {
            // The server ignored the range: the file starts again.
            m_file.resize(0);
            m_file.seek(0);
            m_received = 0;
            m_resumedFrom = 0;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_expected = length.isValid() ? length.toLongLong() : -1;
    } else if (status == 206) {
        qint64 first = -1;
        qint64 total = -1;
        // The answer must begin exactly where the partial file ends, or the file would get a gap
        // or an overlap. With 1000 bytes on disk, "bytes 1000-4999/5000" passes and sets
        // m_expected to 5000, the whole size; Content-Length would give only the remaining 4000.
        if (!parseContentRange(m_reply->rawHeader("Content-Range"), &first, &total)
            || first != m_received) {
            fail(Failure::rangeRefused);
            stopReply();
            finish();
            return;
        }
        m_expected = total;
    } else if (status == 416) {
        // A partial file already as long as the whole one can end here too, because its range
        // starts past the last byte.
        fail(Failure::rangeRefused);
        stopReply();
        finish();
        return;
    } else {
        fail(Failure::http);
        stopReply();
        finish();
        return;
    }
    if (firstAnswer && m_hubChecksum.isEmpty())
        m_hubChecksum = unquoted(m_reply->rawHeader("ETag"));
    // From here on the timer limits the silence between pieces, not the length of the whole
    // transfer.
    m_watchdog.start(HubEndpoint::idleTimeout());
    Q_EMIT progressed();
}

void HubDownload::readBody()
{
    if (!m_reply || m_done)
        return;
    // Body bytes may be announced before the answer was judged, and those of a redirect or an
    // error page must not reach the file. After a redirect m_reply is already the next reply and
    // m_headersSeen is still false, so the test below returns.
    if (!m_headersSeen)
        headersArrived();
    if (!m_headersSeen || !m_reply)
        return;
    bool wrote = false;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray piece = m_reply->read(readPiece);
        if (piece.isEmpty())
            break;
        // Cleared so that a value left by an earlier call is not taken for this write's error.
        errno = 0;
        const qint64 written = m_file.write(piece);
        if (written != piece.size()) {
            const bool full = errno == ENOSPC || errno == EDQUOT
                || m_file.error() == QFileDevice::ResourceError;
            fail(full ? Failure::diskFull : Failure::writeFailed, m_file.errorString());
            stopReply();
            finish();
            return;
        }
        m_received += written;
        wrote = true;
        // An m_expected of -1, an unannounced size, switches this check off.
        if (m_expected >= 0 && m_received > m_expected) {
            fail(Failure::tooLong);
            stopReply();
            finish();
            return;
        }
    }
    if (wrote) {
        m_watchdog.start(HubEndpoint::idleTimeout());
        Q_EMIT progressed();
    }
}

void HubDownload::replyFinished()
{
    if (!m_reply || m_done)
        return;
    if (!m_headersSeen)
        headersArrived();
    if (m_done)
        return;
    if (!m_reply) {
        // A redirect started the next request.
        return;
    }
    // Takes what is still buffered before stopReply() drops the reply.
    readBody();
    if (m_done)
        return;
    // Both are copied now because stopReply() clears m_reply.
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString reason = m_reply->errorString();
    stopReply();
    // Without a judged answer the hub counts as unreachable or silent; after one, an error or too
    // few bytes counts as cut short. With an unknown size, an end without an error is accepted as
    // complete.
    if (!m_headersSeen)
        fail(error == QNetworkReply::TimeoutError ? Failure::timedOut : Failure::unreachable,
            reason);
    else if (error != QNetworkReply::NoError)
        fail(Failure::cutShort, reason);
    else if (m_expected >= 0 && m_received < m_expected)
        fail(Failure::cutShort);
    finish();
}

void HubDownload::timedOut()
{
    fail(Failure::timedOut);
    stopReply();
    finish();
}

void HubDownload::fail(Failure failure, const QString &detail)
{
    // The first reason stays; later calls do not replace it.
    if (m_failure != Failure::none)
        return;
    m_failure = failure;
    m_detail = detail;
}

void HubDownload::stopReply()
{
    m_watchdog.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared first, so that the slots' null test holds from here on.
    m_reply = nullptr;
    reply->disconnect(this);
    // Not aborted here: this may run inside one of the reply's own signals, which Qt does not
    // expect to end it. Deleting it later closes the connection.
    reply->deleteLater();
}

void HubDownload::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_watchdog.stop();
    // Closed before finished() is queued, so the receiver finds the partial file no longer held
    // open here.
    m_file.close();
    QMetaObject::invokeMethod(this, &HubDownload::finished, Qt::QueuedConnection);
}
