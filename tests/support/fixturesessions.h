#pragma once

#include "vivasession.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Stored sessions for screen tests and benchmarks, written where SessionStore reads them.
namespace FixtureSessions {

// A session with a short transcript, two answered questions and, when `mark` is given, a
// scorecard with that weighted mark. `minutesAgo` sets its creation time (so the order).
VivaSession make(const QString &title, int minutesAgo, VivaPhase phase,
    std::optional<double> mark = std::nullopt);
// Writes <dataRoot>/Sessions/<ID>/session.json; false when it cannot.
bool write(const QString &dataRoot, const VivaSession &session);
// `count` sessions of every phase, every fifth unmarked; returns false when a write failed.
bool writeMany(const QString &dataRoot, int count);

} // namespace FixtureSessions
