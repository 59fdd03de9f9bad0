#include "textformat.h"

#include <QLocale>
#include <QRegularExpression>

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

QString abbreviatedDateTime(const QDateTime &when)
{
    // Compiled once: lists call this for every row.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.\\s]*|[,\\s]*dddd"));
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.remove(weekday);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(seconds);
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), date.trimmed()) + QStringLiteral(", ")
        + locale.toString(local.time(), time);
}
