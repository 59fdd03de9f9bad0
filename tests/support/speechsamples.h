#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Real speech for recognition tests: sentences synthesised with flite's slt voice (which the
// en-US model recognises well), padded and joined with silence by sox, and helpers to compare
// what was recognised with what was said.
namespace SpeechSamples {

struct Clip
{
    QString path; // 16 kHz mono 16-bit WAV
    QString text; // what is said in it
    double duration = 0; // seconds
    double speechStart = 0; // where the voice starts and stops, in seconds of the file
    double speechEnd = 0;
};

// What the examiner might say after an answer: about forty seconds of speech in seven sentences,
// long and short.
inline const QString examinerReply = QStringLiteral(
    "That is a thoughtful account of how you chose the sample, and I appreciate that you were "
    "candid about the limits of recruiting through a single clinic. You mentioned that the "
    "response rate fell in the second wave, which matters for how far the findings can be "
    "generalised. Let me press you on that point a little, because the examiners will want to "
    "see that you understand the consequences for the argument in your final chapter. Could you "
    "walk me through what you did to check whether the people who dropped out differed from "
    "those who stayed? And how did that shape the conclusions you draw?");

// Names of the programs the samples need that are missing ("flite", "sox"); empty when none.
QStringList missingTools();

// Speaks text with flite -voice slt into dir/name.wav. Throws std::runtime_error on failure.
Clip synthesise(const QString &dir, const QString &name, const QString &text);
// The 16 kHz raw recording at rawPath as dir/name.wav.
Clip fromRaw(const QString &dir, const QString &name, const QString &rawPath, const QString &text);
// The clips one after another into dir/name.wav, each after gapsBefore[i] seconds of silence
// (zeros) and the last followed by tail seconds. The result's speech span covers all clips;
// offsets receives where each clip starts in the result.
Clip compose(const QString &dir, const QString &name, const QList<Clip> &clips,
    const QList<double> &gapsBefore, double tail, QList<double> *offsets = nullptr);

// text spoken with half a second of silence before and a second after, so that a recogniser
// hears where it starts and ends: dir/name.wav. Throws std::runtime_error on failure.
Clip synthesisePadded(const QString &dir, const QString &name, const QString &text);
// Plays a WAV file into the sound server's default sink (the test services' null sink, whose
// monitor is the microphone) and waits for the end; false when it could not be played.
bool play(const QString &wav);

// Mono samples (-1 to 1) at `rate` as 16 kHz ones, resampled by sox. Throws std::runtime_error
// on failure.
std::vector<float> resampled(const std::vector<float> &samples, int rate);

// The samples of a 16-bit mono WAV file (empty when it cannot be read).
std::vector<std::int16_t> readWav(const QString &path);

// Lower-case words of a text, punctuation removed.
QStringList words(const QString &text);
// How many of the expected words occur in actual (each occurrence matched once).
int wordOverlap(const QString &expected, const QString &actual);
// The share of the expected words that occur in actual, 0 to 1.
double overlapShare(const QString &expected, const QString &actual);
// The known text of a recording of pocketsphinx-testdata's librivox folder (its file name
// without ".wav"); empty when it is not listed.
QString librivoxText(const QString &name);
// Five read sentences of pocketsphinx-testdata's librivox folder (about 20 s of a novel: speech
// unrelated to any student's materials), with their texts and lengths. Throws
// std::runtime_error when the package's files are missing.
QList<Clip> librivoxClips();

// Sentences a student says about a project, full of its own terms (postgres, kanban,
// usability, artefact, generalised); their materials are in the speech benchmarks.
inline const QStringList termSentences { QStringLiteral("we stored every artefact in postgres"),
    QStringLiteral("the kanban board improved usability for the team"),
    QStringLiteral("the model generalised well to new users"),
    QStringLiteral("each sprint ended with a usability review"),
    QStringLiteral("the postgres backup ran every night"),
    QStringLiteral("we moved the artefact list onto the kanban wall"),
    QStringLiteral("the findings generalised to the second site"),
    QStringLiteral("usability problems were logged as tickets") };

// Word error rate: word-level edit distance over the number of reference words.
double wordErrorRate(const QString &reference, const QString &hypothesis);

} // namespace SpeechSamples
