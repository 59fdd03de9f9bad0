/*
 * Derives the delivery figures of a viva from its transcript, slides and question turns. compute()
 * walks each of these once, using wordCount() for the pace and answer lengths and countFillers()
 * for the filler phrases. Pace and pauses come from the presentation alone, while fillers are
 * counted over the whole transcript.
 */
#include "deliverymeasure.h"

#include <QRegularExpression>

namespace DeliveryMeasure {

const QStringList fillerPhrases = { QStringLiteral("um"), QStringLiteral("uh"),
    QStringLiteral("erm"), QStringLiteral("er"), QStringLiteral("ah"), QStringLiteral("you know"),
    QStringLiteral("sort of"), QStringLiteral("kind of"), QStringLiteral("basically"),
    QStringLiteral("actually"), QStringLiteral("literally"), QStringLiteral("i mean") };

qint64 wordCount(const QString &text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

QMap<QString, qint64> countFillers(const QString &text)
{
    static const QRegularExpression notCounted(
        QStringLiteral("[^a-z' ]"), QRegularExpression::UseUnicodePropertiesOption);
    QString folded = text.toLower();
    folded.replace(notCounted, QStringLiteral(" "));
    // The added spaces let a phrase match at the very start or end of the text. Requiring a space
    // on both sides keeps "um" from being found inside "drummer". In "Um, um" the comma turns into
    // a second space, so both are counted.
    folded = QLatin1Char(' ') + folded + QLatin1Char(' ');

    QMap<QString, qint64> counts;
    for (const QString &phrase : fillerPhrases) {
        // Splitting finds occurrences left to right without overlap, so "um um um" counts 2:
        // neighbouring occurrences would share their space.
        const QString needle = QLatin1Char(' ') + phrase + QLatin1Char(' ');
        // Splitting at n occurrences gives n + 1 pieces, hence the - 1; a phrase that is absent
        // leaves one piece and counts 0.
        const qint64 count = folded.split(needle).size() - 1;
        if (count > 0)
            counts.insert(phrase, count);
    }
    return counts;
}

DeliveryStats compute(const VivaSession &session, double elapsed)
{
    DeliveryStats stats;
    stats.presentationSeconds = session.presentationEndedAt.value_or(elapsed);
    stats.targetPresentationMinutes = session.targetPresentationMinutes;

    QStringList presentationTexts;
    QStringList allTexts;
    const TranscriptSegment *previous = nullptr;
    for (const TranscriptSegment &segment : session.transcript) {
        allTexts.append(segment.text);
        if (segment.phase != QLatin1String("presentation"))
            continue;
        presentationTexts.append(segment.text);
        // The gap is measured between neighbouring presentation segments, whatever other phases
        // lie between them. After an end at 10 s, a start at 14.5 s counts as a long pause and one
        // at 14 s does not.
        if (previous && segment.start - previous->end > 4)
            ++stats.longPauses;
        previous = &segment;
    }

    stats.presentationWords = wordCount(presentationTexts.join(QLatin1Char(' ')));
    // A presentation of 10 seconds or less gets no pace, which also rules out dividing by zero.
    // 300 words in 120 seconds give 300 / 2 = 150.
    if (stats.presentationSeconds > 10)
        stats.wordsPerMinute = stats.presentationWords / (stats.presentationSeconds / 60);

    // Joining with a space keeps the words of neighbouring segments apart and lets a phrase split
    // across two segments still be found.
    stats.fillerBreakdown = countFillers(allTexts.join(QLatin1Char(' ')));
    for (const qint64 count : std::as_const(stats.fillerBreakdown))
        stats.fillerCount += count;

    for (const SlideCapture &slide : session.slides) {
        if (slide.phase == QLatin1String("presentation"))
            ++stats.slidesShown;
    }

    qint64 answerWords = 0;
    double answerSeconds = 0;
    for (const QATurn &turn : session.turns) {
        if (!turn.answeredAt)
            continue;
        ++stats.qaTurns;
        answerWords += wordCount(turn.answer);
        // An answered turn without a duration adds 0 seconds but still counts in the divisor of
        // the average.
        answerSeconds += turn.answerSeconds.value_or(0);
    }
    if (stats.qaTurns > 0) {
        stats.avgAnswerWords = double(answerWords) / double(stats.qaTurns);
        stats.avgAnswerSeconds = answerSeconds / double(stats.qaTurns);
    }
    return stats;
}

} // namespace DeliveryMeasure
