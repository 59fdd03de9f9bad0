/*
 * Converts criterion weights between stored fractions and the percentages shown or typed, and
 * words and checks their total. pct() makes the text for display, while fieldValue() and
 * parseEntry() serve the editable field in opposite directions. The functions keep no state.
 */
#include "rubricweights.h"

#include "textformat.h"

#include <cmath>
#include <limits>

namespace RubricWeights {

namespace {

QString whole(double value)
{
    // Beyond the range of long long, %.0f still prints every digit.
    if (std::fabs(value) < 9.0e18)
        return cformat("%lld", static_cast<long long>(value));
    // Casting a double outside the range of long long is undefined, so large values, infinities
    // and NaN are printed as doubles.
    return cformat("%.0f", value);
}

} // namespace

QString pct(double weight)
{
    const double p = weight * 100.0;
    const double r = std::round(p);
    if (std::fabs(p - r) < 0.05)
        return whole(r);
    return cformat("%.1f", p);
}

double fieldValue(double weight)
{
    return std::round(weight * 100.0 * 10.0) / 10.0;
}

QString fieldText(double weight, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(fieldValue(weight), 'f', QLocale::FloatingPointShortest);
}

std::optional<double> parseEntry(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const double x = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return x > 0 ? x / 100.0 : 0.0;
}

QString totalText(double sum)
{
    return QStringLiteral("Total ") + pct(sum) + u'%';
}

bool totalIsOff(double sum)
{
    // The negated comparison also flags NaN, for which `<=` is false. A sum of 1.004 passes, 1.006
    // does not.
    return !(std::fabs(sum - 1.0) <= 0.005);
}

} // namespace RubricWeights
