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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace Graphemes
