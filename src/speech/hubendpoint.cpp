/*
 * Reads the hub's address, waits and token from the environment on every call and keeps nothing
 * between calls. The other functions rely on base() to check the address: fileUrl() lets its
 * exception through, while mayFollow() turns it into a refusal and hostName() into a neutral
 * phrase.
 */
#include "hubendpoint.h"

#include "modelerror.h"

#include <QHostAddress>

#include <algorithm>
#include <limits>

namespace {

const char defaultEndpoint[] = "https://huggingface.co";
// The Hugging Face tools' own defaults for both waits.
constexpr double defaultAnswerSeconds = 10;
constexpr double defaultIdleSeconds = 10;

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool truthy(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "on" || v == "yes" || v == "true";
}

std::chrono::milliseconds seconds(const char *variable, double fallback)
{
    bool ok = false;
    double value = qEnvironmentVariable(variable).trimmed().toDouble(&ok);
    if (!ok || !(value > 0))
        value = fallback;
    // The environment here sets some of these to years; QTimer counts milliseconds in an int.
    const double limit = double(std::numeric_limits<int>::max());
    // "3" gives 3000 ms and "0.01" is raised to 100 ms. Clamping before the cast also keeps huge
    // values within the integer's range.
    return std::chrono::milliseconds(qint64(std::clamp(value * 1000.0, 100.0, limit)));
}

} // namespace

namespace HubEndpoint {

QUrl base()
{
    QString text = qEnvironmentVariable("HF_ENDPOINT").trimmed();
    if (text.isEmpty())
        text = QLatin1String(defaultEndpoint);
    // fileUrl() adds its own slash, so one left here would be doubled.
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const bool https = url.scheme() == QLatin1String("https");
    const bool localHttp = url.scheme() == QLatin1String("http") && isLoopback(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(https || localHttp) || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty())
        throw ModelError("The model hub address in HF_ENDPOINT must be an https address.");
    return url;
}

QUrl fileUrl(const QString &repository, const QString &revision, const QString &path)
{
    QUrl url = base();
    // Starts from the base's own path, so an HF_ENDPOINT with a path prefix keeps it.
    url.setPath(
        url.path() + u'/' + repository + QLatin1String("/resolve/") + revision + u'/' + path);
    return url;
}

bool offline()
{
    return truthy(qgetenv("HF_HUB_OFFLINE"));
}

std::chrono::milliseconds answerTimeout()
{
    return seconds("HF_HUB_ETAG_TIMEOUT", defaultAnswerSeconds);
}

std::chrono::milliseconds idleTimeout()
{
    return seconds("HF_HUB_DOWNLOAD_TIMEOUT", defaultIdleSeconds);
}

QByteArray token()
{
    if (truthy(qgetenv("HF_HUB_DISABLE_IMPLICIT_TOKEN")))
        return {};
    QByteArray value = qgetenv("HF_TOKEN").trimmed();
    if (value.isEmpty())
        value = qgetenv("HUGGING_FACE_HUB_TOKEN").trimmed();
    // A line break would end the header and start another.
    for (const char c : std::as_const(value)) {
        // One control character discards the whole token. The cast keeps bytes from 0x80 up from
        // comparing as negative where char is signed.
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            return {};
    }
    return value;
}

bool mayFollow(const QUrl &target)
{
    if (!target.isValid() || target.host().isEmpty())
        return false;
    if (target.scheme() == QLatin1String("https"))
        return true;
    QUrl hub;
    try {
        hub = base();
    } catch (const ModelError &) {
        return false;
    }
    // base() accepts plain http only for a loopback host, so an http target must be that same host
    // and port; a missing port counts as 80.
    return hub.scheme() == QLatin1String("http") && target.scheme() == hub.scheme()
        && target.host() == hub.host() && target.port(80) == hub.port(80);
}

QString hostName()
{
    try {
        return base().host();
    } catch (const ModelError &) {
        // The variable itself may hold a password: never repeat it.
        return QStringLiteral("the model hub");
    }
}

} // namespace HubEndpoint
