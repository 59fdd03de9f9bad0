#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>

// Where and how the model hub is reached, from the environment the Hugging Face tools share:
// HF_ENDPOINT (else https://huggingface.co), HF_HUB_OFFLINE, HF_HUB_ETAG_TIMEOUT and
// HF_HUB_DOWNLOAD_TIMEOUT (seconds), and HF_TOKEN (sent to the hub itself only).
namespace HubEndpoint {

// The hub's base address; throws ModelError when HF_ENDPOINT is not an https address (plain
// http only for this computer).
QUrl base();
// <base>/<repository>/resolve/<revision>/<path>
QUrl fileUrl(const QString &repository, const QString &revision, const QString &path);
// True when HF_HUB_OFFLINE asks for no downloads.
bool offline();
// How long to wait for the hub's answer, and for the next bytes of a file.
std::chrono::milliseconds answerTimeout();
std::chrono::milliseconds idleTimeout();
// The token to send to the hub's own host, empty when none.
QByteArray token();
// Whether a redirect from the hub may be followed to `target`: https anywhere, or the hub's own
// loopback address when the hub is a test server on this computer.
bool mayFollow(const QUrl &target);
// The hub's host, for messages ("huggingface.co").
QString hostName();

} // namespace HubEndpoint
