/*
 * Dresses a capsule label as a small tag, capitalising its text and setting its font, padding and
 * faint fill.
 */
#include "chip.h"

#include "fonts.h"

Chip::Chip(const QString &text, QWidget *parent)
    : CapsuleLabel(capitalised(text), parent)
{
    setObjectName("chip");
    QFont f = Fonts::caption();
    f.setWeight(QFont::Medium);
    setFont(f);
    setPadding(8, 3);
    setFillRole(Roles::Color::faintFill);
}

QString Chip::capitalised(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            wordStart = true;
            out += c;
            continue;
        }
        // Letters are converted one by one, so a letter whose upper case needs two, such as "ß",
        // stays as it is.
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}
