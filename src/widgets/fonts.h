#pragma once

#include <QFont>

// Text styles by role, derived from the desktop's font so they follow the user's size.
namespace Fonts {

QFont body();
QFont callout(); // a little smaller than body
QFont caption(); // smaller than callout
QFont caption2(); // smaller still
QFont headline(); // body size, semibold
QFont title3(); // a small heading
QFont title2(); // between title3 and title
QFont title(); // a screen's title
QFont largeTitle();
QFont sized(qreal points, QFont::Weight weight = QFont::Normal);
// The same font with digits of equal width: Qt 6.4 has no tabular-digit feature, so a
// fixed-pitch family stands in wherever digits must not shift.
QFont monoDigits(const QFont &font);

} // namespace Fonts
