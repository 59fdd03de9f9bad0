/*
 * Cuts text in two stages that callers combine: sentences() scans for line breaks and terminal
 * punctuation, and splitSentence() shortens a sentence that is over a limit. The scan treats a run
 * of punctuation as one candidate and leaves the verdict to endsSentence(), which looks at what
 * follows the run and at the word before it. Neither stage keeps state between calls.
 */
#include "sentencesplitter.h"

namespace {

bool isTerminal(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026';
}

bool isClosing(QChar c)
{
    return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == u'\u201d' || c == u'\u2019';
}

// The word that ends just before position `end`, without the punctuation that opens it.
QStringView wordBefore(const QString &text, qsizetype end)
{
    qsizetype start = end;
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    while (start < end && !text[start].isLetterOrNumber())
        ++start;
    return QStringView(text).mid(start, end - start);
}

// "e.g.", "U.S.", an initial, or a title or reference before a name or number.
bool isAbbreviation(QStringView word)
{
    static const QStringList known { "mr", "mrs", "ms", "dr", "prof", "st", "vs", "cf", "al", "fig",
        "eq", "vol", "pp", "ch", "sec", "approx", "no" };
    // The word arrives without its last full stop, so "e.g." is seen here as "e.g" and is
    // recognised by the stop inside it.
    if (word.contains(u'.') || (word.size() == 1 && word[0].isLetter()))
        return true;
    return known.contains(word.toString(), Qt::CaseInsensitive);
}

// Whether the terminal punctuation from `at` to `end` (closing quotes and brackets included)
// ends a sentence.
bool endsSentence(const QString &text, qsizetype at, qsizetype end)
{
    if (end < text.size() && !text[end].isSpace())
        return false; // "3.5", "e.g.," and the like
    if (text[at] != u'.')
        return true;
    qsizetype next = end;
    while (next < text.size() && text[next].isSpace())
        ++next;
    if (next < text.size() && text[next].isLower())
        return false;
    // Only a lone full stop can belong to an abbreviation: "Dr." goes on, while "no..." before a
    // capital ends the sentence.
    const bool singleStop = at + 1 == end || !isTerminal(text[at + 1]);
    return !(singleStop && isAbbreviation(wordBefore(text, at)));
}

} // namespace

QStringList SentenceSplitter::sentences(const QString &text)
{
    QStringList result;
    auto add = [&](qsizetype from, qsizetype to) {
        const QString sentence = text.mid(from, to - from).simplified();
        if (!sentence.isEmpty())
            result.append(sentence);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            add(start, i);
            start = i + 1;
        } else if (isTerminal(text[i])) {
            qsizetype end = i + 1;
            while (end < text.size() && (isTerminal(text[end]) || isClosing(text[end])))
                ++end;
            if (endsSentence(text, i, end)) {
                add(start, end);
                start = end;
            }
            // Resumes after the whole run, so that the marks in "?!" are not judged one by one.
            i = end - 1;
        }
    }
    add(start, text.size());
    return result;
}

bool SentenceSplitter::endsClause(const QString &text, qsizetype space)
{
    const QChar c = text[space - 1];
    if (c == u',' || c == u';' || c == u':' || c == u'\u2014' || c == u'\u2013')
        return true;
    // A hyphen counts as a dash only with a space before it: "yes - but" may be cut after the
    // hyphen, "well-known" may not.
    return c == u'-' && space >= 2 && text[space - 2] == u' ';
}

QStringList SentenceSplitter::splitSentence(QString sentence, qsizetype limit)
{
    QStringList parts;
    while (sentence.size() > limit) {
        qsizetype cut = -1;
        // Searches backwards for the longest part: with a limit of 120 it tries positions 120 down
        // to 40. A space at 120 itself still leaves a part of 120 characters.
        for (qsizetype space = limit; space >= limit / 3 && cut < 0; --space) {
            if (sentence[space] == u' ' && endsClause(sentence, space))
                cut = space;
        }
        if (cut < 0)
            cut = sentence.lastIndexOf(u' ', limit);
        // The limit must be at least 1, since a cut at 0 would never shorten the sentence and the
        // loop would not end.
        if (cut <= 0)
            cut = limit; // one word longer than the limit
        parts.append(sentence.left(cut));
        sentence = sentence.mid(cut).trimmed();
    }
    if (!sentence.isEmpty())
        parts.append(sentence);
    return parts;
}
