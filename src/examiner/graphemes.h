#pragma once

#include <QString>

namespace Graphemes {

// The first `count` characters of the text as a reader sees them (grapheme clusters, so an
// emoji with its modifiers or a letter with its accents counts once); the whole text when
// it is shorter.
QString leading(const QString &text, qsizetype count);

} // namespace Graphemes
