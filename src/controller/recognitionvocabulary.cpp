/*
 * Builds a list of vocabulary terms from text in stages: match and count candidates, drop rare or
 * short ones, sort by count, cut to the maximum, then append them to the fixed terms without
 * duplicates.
 */
#include "recognitionvocabulary.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace RecognitionVocabulary {

const QStringList fixedTerms
    = { QStringLiteral("LLM"), QStringLiteral("API"), QStringLiteral("prototype"),
          QStringLiteral("methodology"), QStringLiteral("Design Science Research"),
          QStringLiteral("EDI"), QStringLiteral("LESP"), QStringLiteral("SDG"),
          QStringLiteral("stakeholder"), QStringLiteral("QVI"), QStringLiteral("Carrowfield") };

QStringList fromMaterials(const QString &materials)
{
    // Acronyms and mixed-case names (SDG, GPT4), or capitalised hyphenated words (Co-Design).
    static const QRegularExpression termPattern(
        QStringLiteral("\\b(?:[A-Z][A-Za-z0-9+]*[A-Z0-9+][A-Za-z0-9+]*"
                       "|[A-Z][a-z]+(?:-[A-Z]?[a-z]+)+)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);

    struct Term
    {
        QString text;
        int count = 0;
    };
    QList<Term> terms; // in order of first appearance
    // Maps a term to its index in `terms`, which gives quick lookups while the list keeps the
    // order of appearance.
    QHash<QString, qsizetype> position;
    for (auto it = termPattern.globalMatch(materials); it.hasNext();) {
        const QString text = it.next().captured(0);
        const auto found = position.constFind(text);
        if (found != position.constEnd()) {
            ++terms[*found].count;
        } else {
            position.insert(text, terms.size());
            terms.append({ text, 1 });
        }
    }

    QList<Term> kept;
    for (const Term &term : std::as_const(terms)) {
        // A two-letter acronym is dropped however often it occurs, and so is a longer term found
        // twice.
        if (term.count >= minimumCount && term.text.size() > 2)
            kept.append(term);
    }
    // Stability keeps ties in order: A 3, B 5, C 3 becomes B, A, C.
    std::stable_sort(
        kept.begin(), kept.end(), [](const Term &a, const Term &b) { return a.count > b.count; });
    // Cutting after the sort drops the least used terms.
    if (kept.size() > maximumMaterialTerms)
        kept.resize(maximumMaterialTerms);

    QStringList result;
    QSet<QString> seen;
    // Comparison is case-sensitive. A material term that is also a fixed one is skipped here but
    // has already used one of the 60 places, so the result holds at most 71 terms.
    const auto add = [&](const QString &text) {
        if (!seen.contains(text)) {
            seen.insert(text);
            result.append(text);
        }
    };
    for (const QString &text : fixedTerms)
        add(text);
    for (const Term &term : std::as_const(kept))
        add(term.text);
    return result;
}

} // namespace RecognitionVocabulary
