#include "textformat.h"

#include <cmath>
#include <cstdio>

QString cformat(const char *format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromUtf8(buffer);
}

QString cformat(const char *format, long long value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromUtf8(buffer);
}

QString signedOneDecimal(double value, const QString &suffix)
{
    return cformat("%+.1f", value) + suffix;
}

long long weightPercent(double weight)
{
    if (!std::isfinite(weight))
        return 0;
    const double percent = std::round(weight * 100.0 * 1e6) / 1e6;
    return static_cast<long long>(std::trunc(percent));
}

QString weightPercentText(double weight)
{
    return cformat("%lld", weightPercent(weight)) + u'%';
}
