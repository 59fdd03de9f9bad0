/*
 * Writes a duration without rounding, in minutes, else seconds, else milliseconds, whichever first
 * divides it: 90000 ms gives "90 seconds", 120000 ms "2 minutes", 0 "0 ms".
 */
#include "durationtext.h"

namespace DurationText {

QString describe(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    if (ms % 1000 != 0 || ms == 0)
        return QStringLiteral("%1 ms").arg(ms);
    const auto seconds = ms / 1000;
    if (seconds % 60 == 0)
        return seconds == 60 ? QStringLiteral("1 minute")
                             : QStringLiteral("%1 minutes").arg(seconds / 60);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace DurationText
