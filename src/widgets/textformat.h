#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// printf-style formatting through glibc, which rounds exact halves to even as the screens
// expect (Qt's own number formatting rounds them away from zero).
QString cformat(const char *format, double value);
QString cformat(const char *format, long long value);
// A count and its noun, singular for exactly one: "1 question", "0 questions", "12 questions".
QString counted(long long count, const QString &singular, const QString &plural);
// The same for a number already written out ("1", "—").
QString counted(const QString &number, const QString &singular, const QString &plural);
// "%+.1f" followed by a suffix, as the change labels show it.
QString signedOneDecimal(double value, const QString &suffix = {});

// A criterion's weight as a whole percentage, truncated as the screens show it. Rounded to six
// decimals first: 0.29 * 100 is 28.999999999999996 in binary and must read 29. Held at the
// integer's limits beyond them.
long long weightPercent(double weight);
// "29%"; "—" for a weight whose percentage no 64-bit integer holds.
QString weightPercentText(double weight);

// A creation time as lists show it, in the user's locale: an abbreviated date (the long date
// without its weekday and with short month names; Qt has no abbreviated style) and a short time.
// The locale's short time without seconds (some locales, C among them, include them).
QString shortTime(const QTime &time, const QLocale &locale);
QString abbreviatedDateTime(const QDateTime &when);
