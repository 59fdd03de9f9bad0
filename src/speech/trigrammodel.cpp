/*
 * Turns plain text into a trigram language model in ARPA text form. sentences() cuts the text into
 * word lists, and arpa() counts their one-, two- and three-word runs, turns the counts into
 * discounted probabilities with backoff weights, and prints them. The steps of arpa() depend on
 * their order: words seen in the text get their ids before words known only from the vocabulary,
 * and each backoff weight needs the probabilities of its own order and the one below. Nothing is
 * kept between calls.
 */
#include "trigrammodel.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TrigramModel {

namespace {

// Taken off the count of each distinct bigram and trigram. It must stay below 1, or a gram seen
// once would be left with no probability.
constexpr double discount = 0.5;

// ASCII only: any other letter separates words, just as punctuation does.
bool isWordChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u':';
}

using Gram = QList<int>; // word ids

// The arrays are indexed from the shortest length they hold, so an n-gram of a given order is in
// grams[order - 1] and its history in followers[order - 2] and historyTotal[order - 2].
struct Counts
{
    QHash<Gram, int> grams[3]; // unigrams, bigrams, trigrams
    QHash<Gram, int> followers[2]; // distinct words seen after a history of 1 or 2 words
    QHash<Gram, int> historyTotal[2]; // how often a history is followed by some word
};

// Writes one ARPA line: log10 probability, words, then a tab and the log10 backoff weight if there
// is one.
void append(QByteArray &out, double logProb, const QStringList &words, const Gram &gram,
    std::optional<double> backoff)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", logProb);
    out += number;
    for (int id : gram) {
        out += ' ';
        out += words[id].toUtf8();
    }
    if (backoff) {
        std::snprintf(number, sizeof number, "\t%.6f", *backoff);
        out += number;
    }
    out += '\n';
}

} // namespace

// Case is kept, and arpa() compares words exactly, so "The" and "the" count as two words unless
// the caller folds them.
QList<QStringList> sentences(const QString &text)
{
    QList<QStringList> result;
    QStringList current;
    auto endSentence = [&] {
        if (!current.isEmpty())
            result.append(current);
        current.clear();
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    int lineBreaks = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (isWordChar(c)) {
            qsizetype end = i;
            while (end < n && isWordChar(text.at(end)))
                ++end;
            // One inner apostrophe followed by letters belongs to the word.
            if (end + 1 < n && (text.at(end) == u'\'' || text.at(end) == QChar(0x2019))
                && isWordChar(text.at(end + 1))) {
                qsizetype tail = end + 1;
                while (tail < n && isWordChar(text.at(tail)))
                    ++tail;
                // A typographic apostrophe becomes a plain one, so both spellings count as one
                // word. Only one is joined: "rock'n'roll" gives "rock'n" and "roll".
                current << text.mid(i, end - i) + u'\'' + text.mid(end + 1, tail - end - 1);
                end = tail;
            } else {
                current << text.mid(i, end - i);
            }
            i = end;
            lineBreaks = 0;
            continue;
        }
        if (endsSentence(c)) {
            endSentence();
        } else if (c == u'\n') {
            // A single line break is only wrapping and the sentence goes on; a blank line ends it,
            // even one holding spaces, since white space does not reset the count.
            if (++lineBreaks >= 2)
                endSentence();
        } else if (!c.isSpace()) {
            lineBreaks = 0;
        }
        ++i;
    }
    endSentence();
    return result;
}

QByteArray arpa(const QList<QStringList> &sentences, const QStringList &vocabulary)
{
    // A word's id is its index in this list. The code below relies on 0 being the sentence start
    // and 1 the sentence end.
    QStringList words { QStringLiteral("<s>"), QStringLiteral("</s>") };
    QHash<QString, int> ids { { words[0], 0 }, { words[1], 1 } };
    Counts counts;
    qint64 tokens = 0; // words and sentence ends: what the unigrams share
    for (const QStringList &sentence : sentences) {
        if (sentence.isEmpty())
            continue;
        Gram s { 0 };
        for (const QString &word : sentence) {
            auto it = ids.find(word);
            if (it == ids.end()) {
                it = ids.insert(word, int(words.size()));
                words << word;
            }
            s << it.value();
        }
        s << 1;
        // Starts at 1 because the sentence start is only ever a history, never a predicted word.
        for (qsizetype i = 1; i < s.size(); ++i) {
            ++tokens;
            ++counts.grams[0][Gram { s[i] }];
            for (int order = 2; order <= 3; ++order) {
                if (i + 1 < order)
                    continue;
                const Gram gram = s.mid(i + 1 - order, order);
                const Gram history = gram.first(order - 1);
                // A count of zero before the increment means this word is new after this history,
                // so it adds one distinct follower.
                if (counts.grams[order - 1][gram]++ == 0)
                    ++counts.followers[order - 2][history];
                ++counts.historyTotal[order - 2][history];
            }
        }
    }
    // Without a single word in the text the result is empty, whatever the vocabulary holds.
    if (tokens == 0 || words.size() <= 2)
        return {};
    const qsizetype seenWords = words.size();
    for (const QString &word : vocabulary) {
        if (!ids.contains(word)) {
            ids.insert(word, int(words.size()));
            words << word;
        }
    }
    const qsizetype unseen = words.size() - seenWords;
    // The share is held back only if some vocabulary word is missing from the text, so the
    // unigrams sum to 1 either way.
    const double seenMass = unseen > 0 ? 1.0 - unseenShare : 1.0;

    // Probabilities, natural: unigrams plain relative frequencies; higher orders discounted,
    // the mass set free going to the lower order through the history's backoff weight.
    QHash<Gram, double> prob[3];
    for (auto it = counts.grams[0].cbegin(); it != counts.grams[0].cend(); ++it)
        prob[0][it.key()] = seenMass * double(it.value()) / double(tokens);
    for (qsizetype id = seenWords; id < words.size(); ++id)
        prob[0][Gram { int(id) }] = unseenShare / double(unseen);
    for (int order = 2; order <= 3; ++order) {
        for (auto it = counts.grams[order - 1].cbegin(); it != counts.grams[order - 1].cend();
             ++it) {
            const Gram history = it.key().first(order - 1);
            prob[order - 1][it.key()] = (double(it.value()) - discount)
                / double(counts.historyTotal[order - 2].value(history));
        }
    }
    // Backoff weight of a history: the freed mass over what the lower order gives the words
    // not seen after it.
    QHash<Gram, double> backoff[2];
    for (int order = 2; order <= 3; ++order) {
        QHash<Gram, double> lowerSeen; // lower-order probability of the words seen after h
        for (auto it = counts.grams[order - 1].cbegin(); it != counts.grams[order - 1].cend();
             ++it) {
            const Gram history = it.key().first(order - 1);
            lowerSeen[history] += prob[order - 2].value(it.key().mid(1));
        }
        for (auto it = counts.historyTotal[order - 2].cbegin();
             it != counts.historyTotal[order - 2].cend(); ++it) {
            // For the sentences "a b" and "a c" with no extra vocabulary, "a" has 2 followers in 2
            // occurrences, so 0.5 * 2 / 2 = 0.5 is freed. "b" and "c" hold 2/6 of the unigrams,
            // leaving 4/6, and the weight is 0.75.
            const double freed
                = discount * counts.followers[order - 2].value(it.key()) / double(it.value());
            // The floor keeps the division finite when the words seen after a history take up
            // nearly all of the lower order.
            const double rest = std::max(1e-6, 1.0 - lowerSeen.value(it.key()));
            backoff[order - 2][it.key()] = freed / rest;
        }
    }

    QByteArray out;
    out += "\\data\\\n";
    // Counts all words, not grams[0], which lacks the sentence start; the number has to match the
    // lines written below.
    out += "ngram 1=" + QByteArray::number(qsizetype(words.size())) + '\n';
    out += "ngram 2=" + QByteArray::number(counts.grams[1].size()) + '\n';
    out += "ngram 3=" + QByteArray::number(counts.grams[2].size()) + '\n';
    out += "\n\\1-grams:\n";
    const auto log10Of = [](double p) { return std::log10(std::max(p, 1e-99)); };
    for (int id = 0; id < words.size(); ++id) {
        const Gram gram { id };
        const double p = id == 0 ? 0.0 : prob[0].value(gram);
        std::optional<double> bow;
        // The sentence end is never a history, so it gets no weight.
        if (const auto it = backoff[0].constFind(gram); it != backoff[0].cend())
            bow = log10Of(it.value());
        else if (id >= seenWords)
            bow = log10Of(unseenBackoff);
        append(out, id == 0 ? -99.0 : log10Of(p), words, gram, bow);
    }
    for (int order = 2; order <= 3; ++order) {
        out += "\n\\" + QByteArray::number(order) + "-grams:\n";
        QList<Gram> grams = counts.grams[order - 1].keys();
        // Hash order is arbitrary; sorting by id makes equal input give equal output.
        std::sort(grams.begin(), grams.end());
        for (const Gram &gram : std::as_const(grams)) {
            std::optional<double> bow;
            if (order == 2) {
                if (const auto it = backoff[1].constFind(gram); it != backoff[1].cend())
                    bow = log10Of(it.value());
            }
            append(out, log10Of(prob[order - 1].value(gram)), words, gram, bow);
        }
    }
    out += "\n\\end\\\n";
    return out;
}

} // namespace TrigramModel
