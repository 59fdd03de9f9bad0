/*
 * Finds the Claude Code configuration folders in the home folder and asks the command-line tool
 * about the login of one of them. Discovery reads the shell start-up files for aliases first, then
 * uses them to label the folders it lists. The status query runs the tool as a child process and
 * turns its JSON answer into one line of text. An account's folder string joins the two halves: it
 * is the key for the alias lookup and is also handed to the tool.
 */
#include "claudeaccounts.h"

#include "claudecodebackend.h"
#include "hashing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// Gives nothing when the file cannot be opened, fails while being read or is not valid UTF-8. An
// empty file still gives an empty text.
std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Configuration folder -> the alias that starts the tool with it; the last one found wins.
QMap<QString, QString> aliases(const QString &home)
{
    // Group 1 is the alias name and group 2 the folder, up to the next quote or space. The line
    // alias work='CLAUDE_CONFIG_DIR=~/.claude-work claude' gives "work" and "~/.claude-work".
    static const QRegularExpression alias(
        QStringLiteral(R"(alias\s+([\w-]+)=['"]?CLAUDE_CONFIG_DIR=["']?([^"'\s]+))"),
        QRegularExpression::UseUnicodePropertiesOption);
    QMap<QString, QString> result;
    for (const char *name : { ".zshrc", ".zprofile", ".bashrc", ".bash_profile" }) {
        const std::optional<QString> text = readUtf8(home + u'/' + QLatin1String(name));
        if (!text)
            continue;
        QRegularExpressionMatchIterator matches = alias.globalMatch(*text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            QString folder = match.captured(2);
            // The keys must be full paths, because discover() looks them up as home, a slash and
            // the entry name.
            folder.replace(QStringLiteral("$HOME"), home);
            folder.replace(u'~', home);
            result.insert(folder, match.captured(1));
        }
    }
    return result;
}

QString textOr(const QJsonObject &object, QStringView key, const QString &fallback)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

const QString notFound = QStringLiteral("Claude Code CLI not found");
const QString unreadable = QStringLiteral("Could not read login status");
const QString loggedOut
    = QStringLiteral("Not logged in \u2014 run that command in a terminal and use /login");

} // namespace

size_t qHash(const ClaudeAccount &account, size_t seed)
{
    // Mixes in both fields that operator== compares, so equal accounts hash alike.
    return Hashing::mix(Hashing::mix(seed, qHash(account.dir)), qHash(account.label));
}

QList<ClaudeAccount> ClaudeAccounts::discover()
{
    const QString home = QDir::homePath();
    const QMap<QString, QString> names = aliases(home);

    QList<ClaudeAccount> accounts { { QString(), QStringLiteral("claude (default)") } };
    QStringList entries = QDir(home).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Sorting here gives a plain code-unit order that does not depend on the locale.
    std::sort(entries.begin(), entries.end());
    for (const QString &entry : std::as_const(entries)) {
        if (!entry.startsWith(u".claude-"))
            continue;
        const QString folder = home + u'/' + entry;
        // Plain files whose names start the same way are not accounts.
        if (!QFileInfo(folder).isDir())
            continue;
        // With the alias "work" the label reads "work (~/.claude-work)"; without an alias the
        // folder's own name takes its place.
        accounts.append(
            { folder, names.value(folder, entry) + QStringLiteral(" (~/") + entry + u')' });
    }
    return accounts;
}

// The arguments are taken by value because the coroutine still needs them after it has been
// suspended.
QCoro::Task<QString> ClaudeAccounts::status(
    QString dir, QString cliPath, QPointer<CancelToken> cancel)
{
    const std::optional<QString> tool = ClaudeCodeBackend::locate(cliPath);
    if (!tool)
        co_return notFound;

    ClaudeCodeBackend::RunResult result;
    try {
        ClaudeCodeBackend::Options options;
        options.cancel = cancel;
        const QStringList args { QStringLiteral("auth"), QStringLiteral("status") };
        // Only the backend's own Error becomes a text. Cancelled is a different type and passes
        // through to the caller.
        result = co_await ClaudeCodeBackend::run(
            *tool, args, {}, ClaudeCodeBackend::workingFolder(), dir, options);
    } catch (const ClaudeCodeBackend::Error &) {
        co_return unreadable;
    }

    // Empty or malformed output gives a null document, which is not an object either.
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput);
    if (!document.isObject())
        co_return unreadable;
    const QJsonObject login = document.object();
    const QJsonValue loggedIn = login.value(u"loggedIn");
    // A missing or non-boolean "loggedIn" counts as logged out.
    if (!loggedIn.isBool() || !loggedIn.toBool())
        co_return loggedOut;
    QString line = textOr(login, u"email", QStringLiteral("logged in"));
    // The subscription is preferred, then the login method. With neither, the line ends after the
    // email.
    const QString plan
        = textOr(login, u"subscriptionType", textOr(login, u"authMethod", QString()));
    if (!plan.isEmpty())
        line += QStringLiteral(" \u00B7 ") + plan;
    co_return line;
}
