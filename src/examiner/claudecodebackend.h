#pragma once

#include <QString>

#include <optional>

// The examiner backend that runs the Claude Code command-line tool, logged in with the
// student's own subscription.
class ClaudeCodeBackend
{
public:
    // The first executable file among the configured path and the usual install places, as an
    // absolute path; none when there is none.
    static std::optional<QString> locate(const QString &configuredPath);
};
