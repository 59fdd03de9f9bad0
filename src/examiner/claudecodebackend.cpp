/*
 * Answers one examiner request by running the Claude Code tool as a child process and turning its
 * last result event into a ClaudeClient::Response. send() finds the tool, prepares the private
 * folder and writes the system prompt to a file there; the conversation goes to the child as one
 * JSON line on standard input. run() lets process, timer and cancel signals set flags and wake the
 * coroutine, and judges the outcome once the child has ended. Two locks guard the prompt files:
 * the folder lock covers sweeping and creation, and the lock on a file marks it as in use until
 * send() is done.
 */
#include "claudecodebackend.h"

#include "durationtext.h"
#include "graphemes.h"
#include "wakeup.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long a child gets to end after it was asked to.
constexpr auto terminationGrace = 5s;

// QTemporaryFile replaces the XXXXXX with random characters. The filter below must keep matching
// the resulting names, or files left by a killed run would stay in the folder.
const QString promptFilePattern = QStringLiteral("system-prompt-XXXXXX.txt");
const QStringList promptFileFilter { QStringLiteral("system-prompt-*.txt") };

// Folding turns many messages into one, so these markers take over from the role boundaries that
// get lost.
const QString earlierReplyMarker = QStringLiteral("\n[YOUR EARLIER REPLY AS EXAMINER]\n");
const QString nextMessageMarker = QStringLiteral("\n[NEXT MESSAGE]\n");
const QString closingText
    = QStringLiteral("\n(Respond only to the latest message above, continuing the same viva.)");

QJsonObject textBlock(const QString &text)
{
    return { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), text } };
}

// The value as a list of objects, when it is one and every element is an object.
std::optional<QJsonArray> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    for (const QJsonValue &item : list) {
        // One wrong element rejects the whole list, so the callers treat a mixed array like a
        // missing one and do not send half of it.
        if (!item.isObject())
            return std::nullopt;
    }
    return list;
}

// The system field may be a string or a list of text blocks. Either way it becomes one string,
// with a blank line between blocks, because the tool reads it from one file; other block fields
// such as cache_control are dropped. A missing or malformed field gives an empty prompt.
QString systemPrompt(const QJsonObject &body)
{
    const QJsonValue system = body.value(u"system");
    if (system.isString())
        return system.toString();
    const auto blocks = objectList(system);
    if (!blocks)
        return {};
    QStringList texts;
    for (const QJsonValue &block : *blocks) {
        const QJsonValue text = block.toObject().value(u"text");
        if (text.isString())
            texts.append(text.toString());
    }
    return texts.join(QStringLiteral("\n\n"));
}

// The whole conversation as the content of one user message.
QJsonArray foldedConversation(const QJsonObject &body)
{
    const QJsonArray messages = objectList(body.value(u"messages")).value_or(QJsonArray());
    QJsonArray folded;
    for (qsizetype number = 0; number < messages.size(); ++number) {
        const QJsonObject message = messages.at(number).toObject();
        const QJsonValue roleValue = message.value(u"role");
        // A message without a string role counts as the user's.
        const QString role = roleValue.isString() ? roleValue.toString() : QStringLiteral("user");
        const QJsonValue content = message.value(u"content");
        QJsonArray blocks;
        // Plain string content is wrapped as a text block so that both forms take the same path
        // below.
        if (content.isString())
            blocks.append(textBlock(content.toString()));
        else
            blocks = objectList(content).value_or(QJsonArray());

        // An earlier reply becomes quoted text inside the user message. Its other blocks, such as
        // thinking, are left out.
        if (role == u"assistant") {
            QString reply = earlierReplyMarker;
            for (const QJsonValue &value : std::as_const(blocks)) {
                const QJsonObject block = value.toObject();
                if (block.value(u"type").toString() == u"text" && block.value(u"text").isString())
                    reply += block.value(u"text").toString();
            }
            folded.append(textBlock(reply + u'\n'));
            continue;
        }
        // The first message needs no separator. User, assistant, user folds to: the first
        // message's blocks, the marked earlier reply, the next-message marker, the last message's
        // blocks, the closing text.
        if (number != 0)
            folded.append(textBlock(nextMessageMarker));
        for (const QJsonValue &value : std::as_const(blocks)) {
            const QJsonValue type = value.toObject().value(u"type");
            if (type.isString() && (type.toString() == u"text" || type.toString() == u"image"))
                folded.append(value);
        }
    }
    // A single message has no history to set apart, so the closing line is added from two messages
    // on.
    if (messages.size() >= 2)
        folded.append(textBlock(closingText));
    return folded;
}

// A QJsonDocument holds an object or an array at its top. A value of another kind would come out
// as an empty array, so both callers check the type first.
QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

// Carries over the model, the effort and the schema; max_tokens, thinking and cache_control from
// the body are not passed to the tool.
QStringList argumentList(const QJsonObject &body, const QString &model, const QString &promptFile)
{
    QString effort = QStringLiteral("medium");
    std::optional<QJsonValue> schema;
    const QJsonValue config = body.value(u"output_config");
    if (config.isObject()) {
        const QJsonObject fields = config.toObject();
        if (fields.value(u"effort").isString())
            effort = fields.value(u"effort").toString();
        // A schema of the wrong kind is still picked up here, so that it is reported below and not
        // silently ignored.
        const QJsonValue format = fields.value(u"format");
        if (format.isObject() && format.toObject().contains(u"schema"))
            schema = format.toObject().value(u"schema");
    }

    QStringList args { QStringLiteral("-p"), QStringLiteral("--input-format"),
        QStringLiteral("stream-json"), QStringLiteral("--output-format"),
        QStringLiteral("stream-json"), QStringLiteral("--verbose"),
        QStringLiteral("--no-session-persistence"), QStringLiteral("--tools"), QString(),
        QStringLiteral("--strict-mcp-config"), QStringLiteral("--disable-slash-commands"),
        QStringLiteral("--setting-sources"), QString(), QStringLiteral("--model"), model,
        QStringLiteral("--effort"), effort,
        // A file, not the text: the materials in the system prompt can pass the 128 KiB
        // that Linux allows one argument.
        QStringLiteral("--system-prompt-file"), promptFile };
    if (schema) {
        // A bare true or false, for example, would be written as [] by compact(). The throw comes
        // before the child is started.
        if (!schema->isObject() && !schema->isArray())
            throw ClaudeCodeBackend::Error(
                "The request's JSON schema cannot be written as a JSON document.");
        args << QStringLiteral("--json-schema") << QString::fromUtf8(compact(*schema));
    }
    return args;
}

QByteArray standardInput(const QJsonObject &body)
{
    const QJsonObject message {
        { QStringLiteral("type"), QStringLiteral("user") },
        { QStringLiteral("message"),
            QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                { QStringLiteral("content"), foldedConversation(body) } } },
    };
    // Compact JSON escapes line feeds inside strings, so the one added here is the only one and
    // ends the message.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// The line's JSON object when it is a result event. Broken UTF-8 reads as replacement
// characters, as a text decoder gives it.
std::optional<QJsonObject> resultEvent(QByteArrayView line)
{
    // fromRawData() copies nothing, so the wrapper must not outlive the caller's buffer; parsing
    // is finished within this statement.
    const QJsonDocument document = line.isValidUtf8()
        ? QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()))
        : QJsonDocument::fromJson(QString::fromUtf8(line).toUtf8());
    // A line that is not JSON gives a null document, whose object is empty, so it is passed over
    // like an event of another type.
    const QJsonValue type = document.object().value(u"type");
    if (document.isObject() && type.isString() && type.toString() == u"result")
        return document.object();
    return std::nullopt;
}

// Builds a Response with a single text block, which ClaudeClient::decode() can read through
// Response::text(). The exit status alone does not fail a reply: when there is a result event, its
// is_error field decides.
ClaudeClient::Response replyFrom(
    const ClaudeCodeBackend::RunResult &run, const std::optional<QJsonObject> &result)
{
    // Without a result event, standard error is what is left to explain the failure, so an excerpt
    // goes into the message.
    if (!result)
        throw ClaudeClient::ClientError::http(run.exitStatus,
            QStringLiteral("Claude Code produced no result. ")
                + Graphemes::leading(QString::fromUtf8(run.standardError), 400));

    // A missing or non-boolean is_error counts as success. The detail is the result text, else the
    // subtype, else a fixed phrase.
    const QJsonValue isError = result->value(u"is_error");
    if (isError.isBool() && isError.toBool()) {
        QString detail = QStringLiteral("unknown error");
        if (result->value(u"result").isString())
            detail = result->value(u"result").toString();
        else if (result->value(u"subtype").isString())
            detail = result->value(u"subtype").toString();
        throw ClaudeClient::ClientError::http(
            run.exitStatus, QStringLiteral("Claude Code: ") + detail);
    }

    QString text;
    // Structured output arrives already parsed and is written back to text for decode() to parse
    // again. It wins over the plain result text; with neither, the block's text is empty.
    const QJsonValue structured = result->value(u"structured_output");
    if (structured.isObject() || structured.isArray())
        text = QString::fromUtf8(compact(structured));
    else if (result->value(u"result").isString())
        text = result->value(u"result").toString();

    ClaudeClient::Response response;
    response.content = { textBlock(text) };
    const QJsonValue stopReason = result->value(u"stop_reason");
    response.stopReason
        = stopReason.isString() ? stopReason.toString() : QStringLiteral("end_turn");
    const QJsonValue usage = result->value(u"usage");
    if (usage.isObject())
        response.usage = usage.toObject();
    return response;
}

// The default limit, 256 << 20, divides evenly by 1 << 20 and reads "256 MiB"; 1500 reads "1500
// bytes".
QString byteCount(qsizetype bytes)
{
    if (bytes % (1 << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Held while prompt files are swept or one is made, so that a sweep never finds a file between
// its creation and its lock.
class FolderLock
{
public:
    // LOCK_EX waits until another holder is done. The lock goes with the open descriptor, so
    // closing it in the destructor releases it, and O_CLOEXEC keeps a started program from
    // inheriting it.
    explicit FolderLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd;
};

// A running request holds a lock on its prompt file; one that nobody holds was left by a run
// whose process was killed, and only holds a system prompt nobody should keep.
void removeStalePromptFiles(const QString &folder)
{
    const FolderLock lock(folder);
    for (const QString &name :
        QDir(folder).entryList(promptFileFilter, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a named pipe from
        // holding up the sweep.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // unlink() removes the link itself and leaves its target alone.
            if (errno == ELOOP)
                ::unlink(path.constData());
            continue;
        }
        // The lock is only a test: getting it at once means nobody holds the file. Locks from
        // separate open() calls conflict even within one process, so a request running here keeps
        // its file too.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

QProcessEnvironment childEnvironment(const QString &configDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a key in its environment the tool runs on its account login.
    environment.remove(QStringLiteral("ANTHROPIC_API_KEY"));
    // An inherited CLAUDE_CONFIG_DIR is removed as well, since an empty configDir asks for the
    // tool's default account folder.
    if (configDir.isEmpty())
        environment.remove(QStringLiteral("CLAUDE_CONFIG_DIR"));
    else
        environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), configDir);
    // An empty entry would mean the current folder.
    QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    // Added at the end, so the user's own entries win: "/usr/bin::/bin" becomes
    // "/usr/bin:/bin:/opt/homebrew/bin" and so on.
    path << QStringLiteral("/opt/homebrew/bin") << QStringLiteral("/usr/local/bin")
         << QDir::homePath() + QStringLiteral("/.local/bin");
    environment.insert(QStringLiteral("PATH"), path.join(u':'));
    return environment;
}

} // namespace

std::optional<QString> ClaudeCodeBackend::locate(const QString &configuredPath)
{
    const QString home = QDir::homePath();
    // Tried in this order. A configured path that is not an executable file does not fail the
    // search; the usual places are tried next.
    const QString candidates[] = {
        configuredPath,
        home + QStringLiteral("/.local/bin/claude"),
        QStringLiteral("/opt/homebrew/bin/claude"),
        QStringLiteral("/usr/local/bin/claude"),
        home + QStringLiteral("/.claude/local/claude"),
    };
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        const QFileInfo info(candidate);
        // Folders can pass the X_OK test too, hence isFile(). The result is made absolute because
        // the child runs in a different working folder.
        if (info.isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

QString ClaudeCodeBackend::workingFolder()
{
    // The shared temporary folder would let another local user create ours first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString parent;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        parent = runtime;
    else
        parent = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/Kestova");
    const QString folder = parent + QStringLiteral("/kestova-cli");
    const QByteArray native = QFile::encodeName(folder);
    const auto refuse = [&folder](const char *why) -> Error {
        return Error((QStringLiteral("Cannot use the working folder for Claude Code (%1): %2.")
                          .arg(folder, QString::fromUtf8(why)))
                         .toStdString());
    };

    // Only the parent is made with mkpath(). The last level comes from mkdir(), so it has mode
    // 0700 from the moment it exists; one that is already there goes on to the checks below.
    QDir().mkpath(parent);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw refuse(std::strerror(errno));
    struct stat status;
    // lstat() does not follow a symbolic link, so a link to a folder fails the S_ISDIR test and is
    // refused.
    if (::lstat(native.constData(), &status) != 0)
        throw refuse(std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        throw refuse("it is not a folder");
    if (status.st_uid != ::geteuid())
        throw refuse("it belongs to another user");
    // 077 covers the group and other bits: 0755 & 077 is 055, so the mode is tightened, while 0700
    // gives 0 and is left alone.
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw refuse(std::strerror(errno));
    // Swept only after the checks, so nothing is deleted in a folder that was refused.
    removeStalePromptFiles(folder);
    return folder;
}

// The parameters are values because the coroutine goes on after the caller's arguments may be
// gone. The process, timers and flags live in its frame, and the handlers below capture them by
// reference.
QCoro::Task<ClaudeCodeBackend::RunResult> ClaudeCodeBackend::run(QString path, QStringList args,
    QByteArray input, QString workingFolder, QString configDir, Options options)
{
    throwIfCancelled(options.cancel);
    QProcess process;
    process.setProgram(path);
    process.setArguments(args);
    process.setWorkingDirectory(workingFolder);
    process.setProcessEnvironment(childEnvironment(configDir));
    // Should this process be killed, the tool goes with it instead of running on unseen.
    const pid_t parent = ::getpid();
    // Runs in the forked child before the tool is loaded, so it must keep to plain system calls
    // and stay away from Qt and the heap.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() took effect, no signal would follow. A changed parent
        // id shows this.
        if (::getppid() != parent)
            ::_exit(127);
    });

    Wakeup wakeup;
    RunResult result;
    bool started = false;
    bool failedToStart = false;
    bool finished = false;
    bool stalled = false;
    bool overLimit = false;
    qsizetype outputSeen = 0;
    QByteArray partialLine;
    QTimer idle;
    idle.setSingleShot(true);
    QTimer forceKill;
    forceKill.setSingleShot(true);
    // Shared by cancelling, stalling and passing the output limit. It asks with SIGTERM and lets
    // forceKill follow after 5 s; a second call during that time returns early, so the grace
    // period is not restarted.
    const auto end = [&process, &forceKill] {
        if (process.state() == QProcess::NotRunning || forceKill.isActive())
            return;
        process.terminate();
        forceKill.start(terminationGrace);
    };

    const auto takeOutput = [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        // Past the limit, bytes are still read but dropped, so the child does not block on a full
        // pipe while it is ending.
        if (bytes.isEmpty() || overLimit)
            return;
        outputSeen += bytes.size();
        if (outputSeen > options.outputLimit) {
            overLimit = true;
            end();
            return;
        }
        if (!options.onOutputLine) {
            result.standardOutput += bytes;
            return;
        }
        // The leftover holds no line feed, so only new bytes are searched. With "ab" left over and
        // "c\nde\nf" arriving, the search starts at 2, finds 3 and 6, hands over "abc" and "de"
        // and keeps "f".
        const qsizetype scanned = partialLine.size();
        partialLine += bytes;
        qsizetype start = 0;
        for (qsizetype at = partialLine.indexOf('\n', scanned); at >= 0;
             at = partialLine.indexOf('\n', at + 1)) {
            // The view points into partialLine and is valid only during this call.
            options.onOutputLine(QByteArrayView(partialLine).sliced(start, at - start));
            start = at + 1;
        }
        partialLine.remove(0, start);
    };
    const auto takeError = [&] {
        const QByteArray bytes = process.readAllStandardError();
        // Only the first 64 KiB are kept; the rest is read and dropped so that the pipe keeps
        // moving.
        const qsizetype room = keptErrorBytes - result.standardError.size();
        if (room > 0)
            result.standardError += QByteArrayView(bytes).first(std::min(room, bytes.size()));
    };

    QObject *context = wakeup.context();
    QObject::connect(&process, &QProcess::started, context, [&] {
        started = true;
        wakeup.notify();
    });
    QObject::connect(
        &process, &QProcess::errorOccurred, context, [&](QProcess::ProcessError error) {
            // A write error only means the tool stopped reading; its output still counts.
            if (error == QProcess::FailedToStart) {
                // QProcess sends no finished signal for a program that did not start, so this
                // needs a flag of its own.
                failedToStart = true;
                wakeup.notify();
            }
        });
    // Only standard output restarts the idle timer; writing to standard error does not count as
    // progress.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, context, [&] {
        takeOutput();
        idle.start(options.idleTimeout);
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, context, takeError);
    QObject::connect(&process, &QProcess::finished, context, [&] {
        finished = true;
        wakeup.notify();
    });
    QObject::connect(&idle, &QTimer::timeout, context, [&] {
        stalled = true;
        end();
    });
    QObject::connect(&forceKill, &QTimer::timeout, context, [&process] { process.kill(); });
    // Cancelling goes through end(), so the loop below still waits until the child is gone before
    // Cancelled is thrown.
    if (options.cancel)
        QObject::connect(options.cancel.data(), &CancelToken::cancelled, context, end);

    process.start();
    while (!started && !failedToStart)
        co_await wakeup.wait();
    if (failedToStart)
        throw Error(process.errorString().toStdString());

    // Started only now, so the time a launch takes does not count as silence.
    idle.start(options.idleTimeout);
    // Fed as the child reads; a child that exits without reading costs nothing.
    process.write(input);
    // QProcess closes the channel after the pending bytes are written, and the tool then sees the
    // end of its input.
    process.closeWriteChannel();
    while (!finished)
        co_await wakeup.wait();

    // Takes what was still buffered when the child ended, so the checks below see the full output.
    // A cancel is reported first, then the limit, then a stall.
    takeOutput();
    takeError();
    throwIfCancelled(options.cancel);
    if (overLimit)
        throw Error((QStringLiteral("Claude Code printed more than %1 and was stopped.")
                         .arg(byteCount(options.outputLimit)))
                        .toStdString());
    // A last line without a line feed. partialLine is filled only when a line handler is set, so
    // there is one to call.
    if (!partialLine.isEmpty())
        options.onOutputLine(partialLine);
    if (stalled)
        throw Error((QStringLiteral("Claude Code wrote nothing for %1 and was stopped.")
                         .arg(DurationText::describe(options.idleTimeout)))
                        .toStdString());
    result.exitStatus = process.exitCode();
    co_return result;
}

QCoro::Task<ClaudeClient::Response> ClaudeCodeBackend::send(
    QJsonObject body, QString model, QString cliPath, QString configDir, Options options)
{
    const std::optional<QString> tool = locate(cliPath);
    // Status 0, as there is neither an exit status nor a reply yet.
    if (!tool)
        throw ClaudeClient::ClientError::http(0,
            QStringLiteral(
                "Claude Code CLI not found. Install Claude Code, or set its path in Settings."));

    const QString folder = workingFolder();
    // Deleted by its destructor when this coroutine ends, so it must stay in scope until the run
    // is over.
    QTemporaryFile promptFile(folder + u'/' + promptFilePattern);
    const QByteArray prompt = systemPrompt(body).toUtf8();
    bool ready = false;
    {
        // Kept open and locked for the whole run: the lock tells a sweep that it is in use.
        const FolderLock lock(folder);
        ready = promptFile.open() && ::flock(promptFile.handle(), LOCK_EX | LOCK_NB) == 0;
    }
    // The tool opens the file by name, so the text must be flushed out of QFile's buffer before
    // the run starts.
    if (!ready || !promptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || promptFile.write(prompt) != prompt.size() || !promptFile.flush())
        throw Error((QStringLiteral("Could not write the system prompt for Claude Code: ")
            + promptFile.errorString())
                        .toStdString());

    // Only the last result event counts; the rest of the output is not kept.
    std::optional<QJsonObject> last;
    // Replaces a handler set by the caller. It refers to last, which stays in this frame until the
    // run is over.
    options.onOutputLine = [&last](QByteArrayView line) {
        if (line.isEmpty())
            return;
        if (auto event = resultEvent(line))
            last = std::move(event);
    };
    const QStringList args = argumentList(body, model, promptFile.fileName());
    const RunResult result
        = co_await run(*tool, args, standardInput(body), folder, configDir, options);
    co_return replyFrom(result, last);
}
