#include "graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

QString leading(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // A grapheme holds at least one UTF-16 unit, so a text this short is whole.
    if (text.size() <= count)
        return text;
    // Only a growing front of the text is segmented: a boundary depends on what comes before
    // it and on the next character, so every boundary short of the front's end is final.
    for (qsizetype window = count * 4;; window *= 2) {
        const bool whole = window >= text.size();
        const QStringView front = whole ? QStringView(text) : QStringView(text).first(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, front);
        qsizetype seen = 0;
        while (finder.toNextBoundary() != -1) {
            if (!whole && finder.position() >= front.size() - 1)
                break;
            if (++seen == count)
                return text.left(finder.position());
        }
        if (whole)
            return text;
    }
}

} // namespace Graphemes
