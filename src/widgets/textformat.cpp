/*
 * Turns counts, changes, weights and times into the strings the screens show. Numbers are printed
 * by snprintf through cformat, while weights first become whole percentages under a range check.
 * Dates and times start from the locale's own patterns, which are edited before formatting.
 */
#include "textformat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <limits>

// The format must take exactly one double; snprintf cuts the text after 63 bytes.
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

QString counted(long long count, const QString &singular, const QString &plural)
{
    return counted(cformat("%lld", count), singular, plural);
}

QString counted(const QString &number, const QString &singular, const QString &plural)
{
    // Compared as text: "1" takes the singular, "1.0" or "—" the plural.
    return number + u' ' + (number == QLatin1String("1") ? singular : plural);
}

QString signedOneDecimal(double value, const QString &suffix)
{
    return cformat("%+.1f", value) + suffix;
}

namespace {

// The percentage before truncation, rounded to six decimals.
double roundedPercent(double weight)
{
    return std::round(weight * 100.0 * 1e6) / 1e6;
}

bool fitsInteger(double value)
{
    // The lower limit, -2^63, fits; the upper, 2^63, is one past the largest value, hence the
    // strict comparison.
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

} // namespace

long long weightPercent(double weight)
{
    // NaN and infinities count as 0, so weightPercentText shows them as "0%".
    if (!std::isfinite(weight))
        return 0;
    const double percent = std::trunc(roundedPercent(weight));
    // Converting a double beyond the integer's range is undefined: hold it at the limit.
    if (!fitsInteger(percent))
        return percent > 0 ? std::numeric_limits<long long>::max()
                           : std::numeric_limits<long long>::min();
    return static_cast<long long>(percent);
}

QString weightPercentText(double weight)
{
    if (std::isfinite(weight) && !fitsInteger(std::trunc(roundedPercent(weight))))
        return QStringLiteral("—");
    return cformat("%lld", weightPercent(weight)) + u'%';
}

QString shortTime(const QTime &time, const QLocale &locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The separator goes with the seconds: "HH:mm:ss" becomes "HH:mm".
    format.remove(seconds);
    return locale.toString(time, format);
}

QString abbreviatedDateTime(const QDateTime &when)
{
    // Compiled once: lists call this for every row.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.\\s]*|[,\\s]*dddd"));
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::LongFormat);
    // "dddd, d MMMM yyyy" becomes "d MMMM yyyy" here and "d MMM yyyy" after the next step.
    date.remove(weekday);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), date.trimmed()) + QStringLiteral(", ")
        + shortTime(local.time(), locale);
}
