#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A stand-in for the Claude Code tool: a small /bin/sh script in a temporary folder that
// records its arguments, environment, working folder, standard input and the system-prompt
// file it was given, then does what the test scripted (by default: print the canned output,
// the canned error text, and exit with the canned status).
class FakeClaude
{
public:
    FakeClaude();

    bool isValid() const { return m_valid; }
    // The executable, "<temporary folder>/bin/claude".
    QString path() const;
    QString folder() const { return m_dir.path(); }

    // The default behaviour: read all of standard input, then print these and exit.
    void respond(
        const QByteArray &standardOutput, const QByteArray &standardError = {}, int exitCode = 0);
    // Replaces the behaviour after the recording with this shell text. Standard input is read
    // first unless readsInput is false.
    void setAction(const QByteArray &shell, bool readsInput = true);

    int runs() const;
    QStringList arguments() const; // of the last run, empty ones kept
    QMap<QString, QString> environment() const;
    QString workingDirectory() const;
    QByteArray input() const;
    std::optional<QByteArray> systemPromptFile() const;
    // The path passed after --system-prompt-file in the last run.
    QString systemPromptPath() const;
    // Its permission bits in octal, as "600".
    QString systemPromptMode() const;

private:
    void writeScript(const QByteArray &action, bool readsInput);
    QByteArray recorded(const QString &name) const;

    QTemporaryDir m_dir;
    bool m_valid = false;
};
