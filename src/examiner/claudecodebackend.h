#pragma once

#include "canceltoken.h"
#include "claudeclient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// How a run of the Claude Code tool may end early.
struct ClaudeCodeOptions
{
    // The run is ended when the tool writes nothing on standard output for this long.
    std::chrono::milliseconds idleTimeout = ClaudeClient::defaultTransferTimeout;
    // Cancelling ends the child at once.
    QPointer<CancelToken> cancel;
    // The run is ended when the tool prints more than this on standard output.
    qsizetype outputLimit = qsizetype(256) << 20;
    // When set, standard output is handed over one line at a time (without its line feed) as
    // it arrives, and not kept.
    std::function<void(QByteArrayView line)> onOutputLine;
};

// The examiner backend that runs the Claude Code command-line tool, logged in with the
// student's own subscription: one child process per request, the conversation folded into one
// stream-JSON user message on standard input, the reply read from the tool's result event.
class ClaudeCodeBackend
{
public:
    struct RunResult
    {
        QByteArray standardOutput; // empty when handed over line by line
        QByteArray standardError; // its first keptErrorBytes bytes
        int exitStatus = 0;
    };

    // Enough of standard error for any message made from it.
    static constexpr qsizetype keptErrorBytes = 64 * 1024;

    using Options = ClaudeCodeOptions;

    // The tool could not be launched or stopped responding, or its working folder is unsafe.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // The first executable file among the configured path and the usual install places, as an
    // absolute path; none when there is none.
    static std::optional<QString> locate(const QString &configuredPath);

    // Runs the executable once, without a shell, and collects what it prints. Standard output
    // and error are drained while it runs, and standard input is fed as the child reads it.
    // The child ends with this process, even when this process is killed.
    // Throws Error (launch failure, stalled tool, output over the limit) or Cancelled.
    static QCoro::Task<RunResult> run(QString path, QStringList args, QByteArray input,
        QString workingFolder, QString configDir, Options options = {});

    // One examiner request as one run of the tool. Throws ClaudeClient::ClientError, Error
    // or Cancelled.
    static QCoro::Task<ClaudeClient::Response> send(
        QJsonObject body, QString model, QString cliPath, QString configDir, Options options = {});

    // The private folder the tool runs in: $XDG_RUNTIME_DIR/kestova-cli, else
    // ~/.cache/Kestova/kestova-cli; created with mode 0700, and refused when it is not a real
    // folder of ours. System-prompt files that no running request holds any more (left by a
    // killed run) are removed. Throws Error.
    static QString workingFolder();
};
