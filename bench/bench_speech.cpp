// Speech recognition side by side on one audio set (synthesised sentences that use a student's
// terms, sentences with fillers, and the recorded clips of pocketsphinx-testdata): word error
// rate and CPU seconds per audio second of the live recogniser with each neural model size and
// with PocketSphinx, and of the recogniser library's makers' Python package on the same model
// files (bench/setup-speech-reference makes it; KESTOVA_SPEECH_REFERENCE names its python).
// Goals: neural word errors at most one third of PocketSphinx's; CPU per audio second at most
// 1.2x the makers' package with the same model. CPU figures are medians of interleaved rounds.
// Run under scripts/with-test-services; KESTOVA_TEST_MODEL_CACHE keeps the models.

#include "awaittask.h"
#include "neuralmodel.h"
#include "ratioreporter.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {


// term0 onwards in the clip names follow this order. The extra sentence speaks the one multi-word
// entry of the terms list, so phrase vocabulary is exercised too.
const QStringList termSentences = SpeechSamples::termSentences
    + QStringList { "the evaluation used the system usability scale questionnaire" };
// Two fillers in each of the three sentences, six in all. spokenFillers in main repeats that
// total, so a change here must change it as well.
const QStringList fillerSentences { "um so the results were uh quite good",
    "uh we tested it with um five users", "so um the main limitation is uh the sample size" };
// Vocabulary for the runs marked "with terms" and for PocketSphinx. The plain neural runs get an
// empty list.
const QStringList terms { "postgres", "kanban", "usability", "artefact", "generalised",
    "System Usability Scale" };

// User plus system time of the whole process, with its threads included, so recognition on worker
// threads counts too. Child processes do not, which is why the reference reports its own figure. 2
// s and 500000 µs give 2.5.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sorts its own copy, so the caller keeps its round order. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. No values give 0, as for a name with no measured round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Result of one engine over the whole clip list. Texts are matched to clips by index, so a clip
// without speech still needs its empty entry.
struct Outcome
{
    QStringList texts; // one per clip
    double cpu = 0; // seconds
};

// Every clip through the live recogniser, as a file source (the app's own path).
Outcome live(Transcriber &transcriber, const QList<SpeechSamples::Clip> &clips,
    const QStringList &vocabulary)
{
    Outcome out;
    for (const SpeechSamples::Clip &clip : clips) {
        // Fresh for each clip. The callback holds a reference to it, so the callback is replaced
        // on the next pass and cleared after the loop.
        QStringList finals;
        transcriber.onFinal = [&](double, double, const QString &text) { finals << text; };
        transcriber.setSourceFile(clip.path);
        QSignalSpy ended(&transcriber, &Transcriber::audioEnded);
        const TaskOutcome<void> started
            = awaitTask(transcriber.start("en-GB", vocabulary, Transcriber::Clock::now(), {}));
        // Both failures here throw, which ends the whole benchmark through the catch in main,
        // rather than leaving a clip out and shifting the later texts.
        if (!started.ok())
            throw std::runtime_error(started.error.toStdString());
        // Read after the start has completed and again before the stop, so neither setting up nor
        // closing the session is charged to recognition.
        const double before = cpuSeconds();
        // Runs the event loop for up to ten minutes while the clip is recognised.
        if (!ended.wait(600000))
            throw std::runtime_error("a clip did not end");
        out.cpu += cpuSeconds() - before;
        awaitTask(transcriber.stop());
        // Joined after the stop, so a final delivered while stopping is still part of the text.
        out.texts << finals.join(u' ');
    }
    transcriber.onFinal = nullptr;
    return out;
}

// Runs the Python script once for the whole clip list and parses its standard output: a line
// starting with "CPU " carries the seconds, the others are transcripts in clip order. The CPU
// figure is the script's own.
Outcome reference(const QString &python, const QString &model, const QList<SpeechSamples::Clip> &clips)
{
    QStringList args { QStringLiteral(KESTOVA_BENCH_DIR "/speech_reference.py"), model,
        QStringLiteral("300") };
    for (const SpeechSamples::Clip &clip : clips)
        args << clip.path;
    QProcess process;
    process.start(python, args);
    // Up to 30 minutes for all clips together. A program that cannot be started also ends up here,
    // since the wait then returns false.
    if (!process.waitForFinished(1800000) || process.exitCode() != 0)
        throw std::runtime_error("the reference failed: "
            + QString::fromUtf8(process.readAllStandardError()).toStdString());
    Outcome out;
    // Blank lines are kept, because a blank line is the transcript of a clip where nothing was
    // heard. The size check below drops the empty piece that split leaves after the last newline.
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QLatin1String("CPU ")))
            out.cpu = line.mid(4).toDouble();
        else if (out.texts.size() < clips.size())
            out.texts << line;
    }
    return out;
}

// Error rate over all words together, as a fraction. Multiplying each clip's rate by its word
// count turns it back into errors, so long clips weigh more: 1 error in 4 words and 0 in 16 give
// 1/20 = 5%, not the 12.5% mean of the two rates. A missing text counts as empty.
double wordErrors(const QList<SpeechSamples::Clip> &clips, const QStringList &texts)
{
    double errors = 0, words = 0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const double n = SpeechSamples::words(clips[i].text).size();
        errors += SpeechSamples::wordErrorRate(clips[i].text, texts.value(i)) * n;
        words += n;
    }
    return words ? errors / words : 0;
}

// Counts exact "um" and "uh" words only; another spelling such as "umm" adds nothing. Each
// comparison adds 0 or 1.
int fillerCount(const QStringList &texts)
{
    int count = 0;
    for (const QString &text : texts) {
        for (const QString &w : SpeechSamples::words(text))
            count += w == QLatin1String("um") || w == QLatin1String("uh");
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Unset or unreadable gives 0, raised here to 1 measured round.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("KESTOVA_BENCH_ROUNDS"));
    // The default applies only when the variable is unset. Set but empty, it gives no sizes, and
    // PocketSphinx runs alone.
    const QStringList sizes = qEnvironmentVariable("KESTOVA_BENCH_MODELS", "tiny,base,small")
                                  .split(u',', Qt::SkipEmptyParts);
    const QString python = qEnvironmentVariable("KESTOVA_SPEECH_REFERENCE");
    try {
        QList<SpeechSamples::Clip> clips;
        for (qsizetype i = 0; i < termSentences.size(); ++i)
            clips << SpeechSamples::synthesisePadded(
                dir.path(), QStringLiteral("term%1").arg(i), termSentences[i]);
        // Clip order is terms, fillers, recordings. The report slices both clips and texts by this
        // index and the filler count, so a new group must not be put between them without changing
        // the slices.
        const qsizetype fillerFrom = clips.size();
        for (qsizetype i = 0; i < fillerSentences.size(); ++i)
            clips << SpeechSamples::synthesisePadded(
                dir.path(), QStringLiteral("filler%1").arg(i), fillerSentences[i]);
        clips << SpeechSamples::librivoxClips();
        double audio = 0;
        // Samples at 16 kHz to seconds: 48000 samples are 3 s. This total is the divisor of the
        // CPU figures.
        for (const SpeechSamples::Clip &clip : clips)
            audio += double(SpeechSamples::readWav(clip.path).size()) / 16000.0;
        const int spokenFillers = 6;

        std::map<QString, QString> folders;
        for (const QString &size : sizes)
            folders[size] = NeuralModel::prepared(size);

        Transcriber transcriber;
        transcriber.setStopWait(std::chrono::milliseconds(0));
        // Recognition alone, as the makers' package does it; the unfinished line's extra cost
        // belongs to the whole-viva measure.
        transcriber.setVolatileInterval(std::chrono::hours(1));
        // Loads every model once, so that rounds measure recognition only.
        std::map<QString, std::vector<double>> cpu;
        // Overwritten in each round, so the error rates and printed texts come from the final
        // round, while CPU figures are medians over the measured rounds.
        std::map<QString, Outcome> last;
        // Round 0 is the warm-up and its CPU figures are dropped: one requested round means two
        // passes, the second measured.
        for (int round = 0; round < rounds + 1; ++round) {
            // Empty arguments switch back to PocketSphinx after the neural sizes of the previous
            // round.
            transcriber.setNeuralModel({}, {});
            Outcome sphinx = live(transcriber, clips, terms);
            if (round)
                cpu["pocketsphinx"].push_back(sphinx.cpu / audio);
            last["pocketsphinx"] = sphinx;
            for (const QString &size : sizes) {
                transcriber.setNeuralModel(folders[size], "Whisper " + size);
                const Outcome plain = live(transcriber, clips, {});
                const Outcome biased = live(transcriber, clips, terms);
                // Without this check, another engine's results could be filed under the neural
                // model's name.
                if (!transcriber.usesNeuralModel())
                    throw std::runtime_error("the neural model did not load");
                if (round) {
                    cpu[size].push_back(plain.cpu / audio);
                    cpu[size + " with terms"].push_back(biased.cpu / audio);
                }
                last[size] = plain;
                last[size + " with terms"] = biased;
                // The reference is skipped in the warm-up round, since nothing of that round is
                // kept for it.
                if (!python.isEmpty() && round) {
                    const Outcome ref = reference(python, folders[size], clips);
                    cpu[size + " reference"].push_back(ref.cpu / audio);
                    last[size + " reference"] = ref;
                }
            }
        }

        std::printf("%.1f s of audio in %lld clips, %d rounds\n\n", audio, qlonglong(clips.size()),
            rounds);
        std::printf("%-26s %9s %9s %9s %9s %12s\n", "engine", "WER all", "WER terms",
            "WER rec.", "fillers", "CPU/audio s");
        const QList<SpeechSamples::Clip> termClips = clips.mid(0, fillerFrom);
        const QList<SpeechSamples::Clip> recorded = clips.mid(fillerFrom + fillerSentences.size());
        // The map goes by name, so rows are alphabetical: "base", "base reference", "base with
        // terms", then "pocketsphinx".
        for (const auto &[name, outcome] : last) {
            const QStringList &t = outcome.texts;
            std::printf("%-26s %8.1f%% %8.1f%% %8.1f%% %5d/%-3d %12.4f\n", qPrintable(name),
                100 * wordErrors(clips, t), 100 * wordErrors(termClips, t.mid(0, fillerFrom)),
                100 * wordErrors(recorded, t.mid(fillerFrom + fillerSentences.size())),
                fillerCount(t.mid(fillerFrom, fillerSentences.size())), spokenFillers,
                median(cpu[name]));
        }
        std::printf("\n");
        // Being set is enough, whatever the value, even "0".
        if (qEnvironmentVariableIsSet("KESTOVA_BENCH_VERBOSE")) {
            for (const auto &[name, outcome] : last) {
                for (qsizetype i = 0; i < clips.size(); ++i)
                    std::printf("%s | %s | %s\n", qPrintable(name), qPrintable(clips[i].text),
                        qPrintable(outcome.texts.value(i)));
            }
        }
        const double sphinxWer = wordErrors(clips, last["pocketsphinx"].texts);
        // Word errors compare the runs given the terms, as PocketSphinx had them too. CPU compares
        // the plain run, as the reference is passed no vocabulary. With PocketSphinx at 30%, the
        // neural goal is 10%.
        for (const QString &size : sizes) {
            const QString biased = size + " with terms";
            printRatio(("word errors " + biased + " / pocketsphinx").toStdString(),
                { 100 * wordErrors(clips, last[biased].texts), "%" }, { 100 * sphinxWer, "%" },
                1.0 / 3);
            if (!python.isEmpty())
                printRatio(("CPU per audio second " + size + " / reference").toStdString(),
                    { median(cpu[size]), "s" }, { median(cpu[size + " reference"]), "s" }, 1.2);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
