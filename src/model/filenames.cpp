/*
 * Lists folders, orders names and builds file names from free text, sharing no state between
 * calls. list() leaves its result unsorted, so a caller that needs a stable order sorts it with
 * less(). safeName() replaces refused characters, trims the ends, cuts to the byte limit and trims
 * again.
 */
#include "filenames.h"

#include <QDir>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace FileNames {

QStringList list(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QString extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool less(const QString &a, const QString &b)
{
    const QString left = a.normalized(QString::NormalizationForm_C);
    const QString right = b.normalized(QString::NormalizationForm_C);
    // UTF-16 order puts surrogate pairs before U+E000..U+FFFF; compare whole code points.
    const QList<uint> x = left.toUcs4();
    const QList<uint> y = right.toUcs4();
    // Composed and decomposed spellings of one name compare equal here: less() is false both ways.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QString safeName(const QString &text, const QString &fallback, qsizetype maxBytes)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString name;
    name.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // Tested before the control check, so tabs and line breaks count as spaces, not dashes.
        // The space is written only before a later character, which drops trailing ones.
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (space && !name.isEmpty())
            name += u' ';
        space = false;
        // Surrogate halves have their own category and pass, so characters beyond U+FFFF survive.
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_NotAssigned;
        name += control || refused.contains(c) ? QChar(u'-') : c;
    }
    const auto trimmable = [](QChar c) { return c == u'.' || c == u'-' || c == u' '; };
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && trimmable(name.at(start)))
        ++start;
    while (end > start && trimmable(name.at(end - 1)))
        --end;
    name = name.mid(start, end - start);

    if (name.toUtf8().size() > maxBytes) {
        // The longest run of whole characters that fits.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        qsizetype cut = 0;
        qsizetype bytes = 0;
        for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
            bytes += QStringView(name).mid(cut, at - cut).toUtf8().size();
            if (bytes > maxBytes)
                break;
            cut = at;
        }
        name.truncate(cut);
        // The cut can expose a new space, dot or dash at the end.
        while (!name.isEmpty() && trimmable(name.back()))
            name.chop(1);
    }
    // The fallback is returned as given, neither cleaned nor cut.
    return name.isEmpty() ? fallback : name;
}

} // namespace FileNames
