#pragma once

#include <QString>

#include <chrono>

namespace DurationText {

// "15 minutes", "1 minute", "90 seconds", "300 ms": for messages about time limits.
QString describe(std::chrono::milliseconds duration);

} // namespace DurationText
