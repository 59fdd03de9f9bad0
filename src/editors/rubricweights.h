#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// How the rubric editor shows and reads criterion weights, which are stored as fractions of 1
// and edited as percentages.
namespace RubricWeights {

// The percentage without its sign: whole when within 0.05 of a whole number ("25", "20" for
// 0.1996), otherwise one decimal ("12.5"). Absurd weights print in full, never fail.
QString pct(double weight);
// The weight field's value: the percentage rounded to one decimal (0.12345 gives 12.3).
double fieldValue(double weight);
QString fieldText(double weight, const QLocale &locale = {});
// The weight for a typed percentage: x / 100, or 0 (a gate) for a negative entry; none for text
// that is not a finite number in the locale.
std::optional<double> parseEntry(const QString &text, const QLocale &locale = {});
// The sum of the graded criteria's weights, and whether it is off 100% enough to flag.
QString totalText(double sum);
bool totalIsOff(double sum);

} // namespace RubricWeights
