/*
 * Generates a shell script that stands in for a command-line tool and reads back what the script
 * noted about its last run. The script and its canned output live in one temporary folder, with
 * the notes in a subfolder named record. A behaviour has to be set before the tool is started, and
 * the accessors are meant for after it has ended. Any failed write turns isValid() false for good,
 * so one check after the setup covers all steps.
 */
#include "fakeclaude.h"

#include <QDir>
#include <QFile>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Single-quoted for /bin/sh.
QByteArray quoted(const QString &text)
{
    // A single quote cannot appear inside single quotes in sh, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    QByteArray bytes = QFile::encodeName(text);
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

} // namespace

FakeClaude::FakeClaude()
{
    m_valid = m_dir.isValid() && QDir(m_dir.path()).mkpath(QStringLiteral("bin"))
        && QDir(m_dir.path()).mkpath(QStringLiteral("record"));
    // Installs a script that prints nothing and exits with 0, so the tool can be run before a test
    // has chosen a behaviour.
    respond({});
}

QString FakeClaude::path() const
{
    return m_dir.path() + QStringLiteral("/bin/claude");
}

void FakeClaude::respond(
    const QByteArray &standardOutput, const QByteArray &standardError, int exitCode)
{
    const QString base = m_dir.path();
    m_valid = m_valid && writeFile(base + QStringLiteral("/stdout"), standardOutput)
        && writeFile(base + QStringLiteral("/stderr"), standardError);
    // The output is read from files instead of being written into the script, so it may hold any
    // bytes, quotes and NUL included, without shell escaping.
    const QByteArray action = "cat " + quoted(base + QStringLiteral("/stdout")) + "\ncat "
        + quoted(base + QStringLiteral("/stderr")) + " >&2\nexit " + QByteArray::number(exitCode)
        + "\n";
    writeScript(action, true);
}

void FakeClaude::setAction(const QByteArray &shell, bool readsInput)
{
    writeScript(shell, readsInput);
}

void FakeClaude::writeScript(const QByteArray &action, bool readsInput)
{
    // `runs` is appended to, while the other records are overwritten or removed at each start and
    // so describe the last run only. Arguments end in NUL so that empty ones and line breaks
    // survive. The system-prompt file is copied during the run, because the caller may delete it
    // afterwards.
    const QByteArray record = quoted(m_dir.path() + QStringLiteral("/record"));
    // The tool's own PATH is recorded as given, then replaced so the script finds its commands.
    QByteArray script = "#!/bin/sh\n"
                        "given_path=$PATH\n"
                        "PATH=/usr/bin:/bin\n"
                        "export PATH\n"
                        "rec="
        + record
        + "\n"
          "echo run >> \"$rec/runs\"\n"
          ": > \"$rec/args\"\n"
          "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$rec/args\"; done\n"
          "env -0 > \"$rec/env\"\n"
          "printf '%s' \"$given_path\" > \"$rec/path\"\n"
          "pwd > \"$rec/cwd\"\n"
          "rm -f \"$rec/system-prompt\" \"$rec/system-prompt-path\" \"$rec/system-prompt-mode\"\n"
          "prev=\n"
          "for a in \"$@\"; do\n"
          "  if [ \"$prev\" = --system-prompt-file ]; then\n"
          "    printf '%s' \"$a\" > \"$rec/system-prompt-path\"\n"
          "    cat -- \"$a\" > \"$rec/system-prompt\"\n"
          "    stat -c %a -- \"$a\" > \"$rec/system-prompt-mode\"\n"
          "  fi\n"
          "  prev=$a\n"
          "done\n";
    // Without reading, the record is still emptied, or input() would return the text of an earlier
    // run.
    if (readsInput)
        script += "cat > \"$rec/stdin\"\n";
    else
        script += ": > \"$rec/stdin\"\n";
    // The action comes last, so an `exit` in it cannot skip any of the recording.
    script += action;
    const QString file = path();
    m_valid = m_valid && writeFile(file, script)
        && QFile::setPermissions(file,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup);
}

// A record that does not exist reads as empty, the same as one that is empty.
QByteArray FakeClaude::recorded(const QString &name) const
{
    QFile file(m_dir.path() + QStringLiteral("/record/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int FakeClaude::runs() const
{
    return int(recorded(QStringLiteral("runs")).count('\n'));
}

// NUL ends each argument rather than separating two. For the bytes -p NUL NUL, the first NUL
// yields "-p" and the second an empty string, and nothing is added after the last.
QStringList FakeClaude::arguments() const
{
    const QByteArray bytes = recorded(QStringLiteral("args"));
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\0') {
            result.append(QString::fromUtf8(bytes.mid(start, i - start)));
            start = i + 1;
        }
    }
    return result;
}

QMap<QString, QString> FakeClaude::environment() const
{
    QMap<QString, QString> result;
    for (const QByteArray &entry : recorded(QStringLiteral("env")).split('\0')) {
        // Only the first equals sign splits, so A=b=c gives A the value b=c. The empty piece after
        // the final NUL has no equals sign and is skipped.
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            result.insert(
                QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    // The script had already replaced PATH when it dumped the environment, so the value it was
    // given is put back from its own record.
    result.insert(QStringLiteral("PATH"), QString::fromUtf8(recorded(QStringLiteral("path"))));
    return result;
}

QString FakeClaude::workingDirectory() const
{
    return QString::fromUtf8(recorded(QStringLiteral("cwd"))).trimmed();
}

QByteArray FakeClaude::input() const
{
    return recorded(QStringLiteral("stdin"));
}

// Existence is checked first, to tell a run without the option (nullopt) from one that was given
// an empty file.
std::optional<QByteArray> FakeClaude::systemPromptFile() const
{
    if (!QFile::exists(m_dir.path() + QStringLiteral("/record/system-prompt")))
        return std::nullopt;
    return recorded(QStringLiteral("system-prompt"));
}

QString FakeClaude::systemPromptMode() const
{
    return QString::fromUtf8(recorded(QStringLiteral("system-prompt-mode"))).trimmed();
}

// Not trimmed, because the script writes the path without a line break, unlike the mode and the
// working folder.
QString FakeClaude::systemPromptPath() const
{
    return QString::fromUtf8(recorded(QStringLiteral("system-prompt-path")));
}
