#include "claudecodebackend.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

std::optional<QString> ClaudeCodeBackend::locate(const QString &configuredPath)
{
    const QString home = QDir::homePath();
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
        if (info.isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return info.absoluteFilePath();
    }
    return std::nullopt;
}
