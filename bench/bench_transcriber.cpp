// Live transcription against the PocketSphinx library's own pocketsphinx_continuous program on
// the same one-minute recording: real-time factor of each, their ratio, the delay from the end
// of speech to the final result, and the word error rate on the recording's known text.

#include "awaittask.h"
#include "ratioreporter.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Fixed install path of the test recordings. makeRecording throws when a recording cannot be used,
// and main then exits with 1.
const QString testData = QStringLiteral("/usr/share/pocketsphinx/test/data");

// The audio both programs recognise, with its known text for the word error rate. The duration, in
// seconds, is the divisor of every real-time factor.
struct Recording
{
    QString path;
    QString text;
    double duration = 0;
};

// Figures of one pass over a recording, by either program. Only runTranscriber fills the
// latencies; they stay empty for pocketsphinx_continuous.
struct Run
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    QString text;
    QList<double> latencies; // end of speech to final result, seconds
};

// Set in main before the benchmarks run. The benchmark functions dereference it without a check.
std::optional<Recording> g_recording;
// Each side runs several times, alternating, on a machine that may be busy with other work:
// the fastest run of each is the one compared.
constexpr int rounds = 5;
// These three stay empty when a benchmark filter leaves their benchmark out, so main checks them
// before printing a comparison.
std::optional<Run> g_transcriber;
std::optional<Run> g_continuous;
std::optional<Run> g_live;

// Chooses by CPU time alone and keeps the run whole, so the wall time and text reported later
// belong to that same run. Of CPU times 3.1, 2.9 and 3.0 the second stays; a tie keeps the earlier
// run.
void keepFastest(std::optional<Run> &best, const Run &run)
{
    if (!best || run.cpuSeconds < best->cpuSeconds)
        best = run;
}

// User plus system seconds. RUSAGE_SELF covers this process with its threads, for the Transcriber;
// RUSAGE_CHILDREN covers child processes that have ended and been waited for, for the command line
// program.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using SpeechSamples::wordErrorRate;

// About a minute of speech: the library's own test recordings (read speech) and sentences
// synthesised with flite's slt voice, each after a second of silence.
Recording makeRecording(const QString &dir)
{
    QList<SpeechSamples::Clip> clips;
    for (const char *id : { "0870", "0880", "0890", "0920", "0930" }) {
        const QString name = QStringLiteral("sense_and_sensibility_01_austen_64kb-%1").arg(id);
        SpeechSamples::Clip clip;
        clip.path = testData + QStringLiteral("/librivox/") + name + QStringLiteral(".wav");
        clip.text = SpeechSamples::librivoxText(name);
        clip.duration = double(SpeechSamples::readWav(clip.path).size()) / 16000.0;
        // Stops here rather than going on with a shorter recording or one without known text,
        // which would distort the rates.
        if (clip.text.isEmpty() || clip.duration <= 0)
            throw std::runtime_error(("pocketsphinx-testdata lacks " + name).toStdString());
        clips << clip;
    }
    clips << SpeechSamples::fromRaw(
        dir, "goforward", testData + "/goforward.raw", "go forward ten meters");
    const QStringList sentences { "the quick brown fox jumps over the lazy dog",
        "please open the practice session", "my project studies how small firms adopt new software",
        "the results show a clear improvement over the baseline",
        "we interviewed twelve stakeholders during the first phase",
        "next time i would test the prototype with more users" };
    for (qsizetype i = 0; i < sentences.size(); ++i)
        clips << SpeechSamples::synthesise(dir, QStringLiteral("sentence%1").arg(i), sentences[i]);

    // One gap per clip: five recordings, "go forward ten meters" and six sentences make 12. Sized
    // from the list so that adding a sentence keeps them matched.
    QList<double> gaps(clips.size(), 1.0);
    const SpeechSamples::Clip all = SpeechSamples::compose(dir, "minute", clips, gaps, 1.0);
    return { all.path, all.text, all.duration };
}

// Takes the files from the Transcriber's own model folder, so that the command line program is
// pointed at the same place.
QString modelFile(const char *name)
{
    return QDir(Transcriber::modelFolder()).filePath(QString::fromLatin1(name));
}

// pocketsphinx_continuous on a file: wall and CPU seconds, and what it printed.
Run runContinuous(const QString &wav)
{
    // The log is thrown away, so standard output can be taken as the transcript.
    const QStringList arguments { "-infile", wav, "-hmm", modelFile("en-us"), "-lm",
        modelFile("en-us.lm.bin"), "-dict", modelFile("cmudict-en-us.dict"), "-logfn",
        "/dev/null" };
    QProcess process;
    // The children's total also holds sox and earlier runs, so only the difference is used. It
    // must be read again after waitForFinished, as a child is added only once it has ended and
    // been collected.
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    process.start(QStringLiteral("pocketsphinx_continuous"), arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        throw std::runtime_error("pocketsphinx_continuous failed");
    Run run;
    run.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    // Turns line breaks between utterances into single spaces, giving one text to compare with the
    // known one.
    run.text = QString::fromUtf8(process.readAllStandardOutput()).simplified();
    return run;
}

// The Transcriber on a file source; realTime plays it at its own pace.
Run runTranscriber(Transcriber &transcriber, const QString &wav, bool realTime)
{
    Run run;
    QStringList finals;
    // Declared ahead of the callback, which refers to it, and given its value just before the
    // start.
    Transcriber::Clock::time_point sessionStart;
    // The phrase end is in seconds from the session start. One that ended at 12.4 and arrives at
    // 12.9 has a latency of 0.5. This means something only when the file plays at its own pace:
    // read faster, a phrase ending at 5.0 may arrive at 1.0 and give -4.0.
    transcriber.onFinal = [&](double, double end, const QString &text) {
        finals << text;
        const double arrived
            = std::chrono::duration<double>(Transcriber::Clock::now() - sessionStart).count();
        run.latencies << arrived - end;
    };
    QString source = QStringLiteral("filesrc location=\"%1\" ! wavparse").arg(wav);
    // Played at its own pace in 10 ms buffers, as the sound server delivers a microphone.
    if (realTime)
        source += QStringLiteral(
            " ! audiobuffersplit output-buffer-duration=1/100 ! identity sync=true");
    transcriber.setSourceDescription(source);
    QSignalSpy ended(&transcriber, &Transcriber::audioEnded);

    // Unlike in bench_speech, both clocks begin before the start, so setting up the session is
    // part of the measured time.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    // The same instant goes to start and into the callback's subtraction, so phrase ends and
    // arrival times share one zero.
    sessionStart = Transcriber::Clock::now();
    const TaskOutcome<void> started = awaitTask(transcriber.start("en-GB", {}, sessionStart));
    if (!started.ok())
        throw std::runtime_error(("start failed: " + started.error).toStdString());
    if (!ended.wait(600000))
        throw std::runtime_error("the recording did not end");
    // Both figures are taken before the stop, which is therefore not counted.
    run.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    // Stop first, then clear the callback: it refers to locals of this function and must not
    // outlive the call.
    awaitTask(transcriber.stop());
    transcriber.onFinal = nullptr;
    // The last final comes with the end of the file, not with a pause: no latency for it.
    if (!run.latencies.isEmpty())
        run.latencies.removeLast();
    run.text = finals.join(u' ');
    return run;
}

// Created on first use and removed at program exit. Holds the composed recording and silence.wav,
// so the paths stay valid through all the benchmarks.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// One instance for all the benchmarks, so the model is loaded before the first timed run. The
// application object must exist before the first call: it becomes the parent and deletes the
// instance at the end of main, while the work folder is still there.
Transcriber &transcriber()
{
    static Transcriber *instance = [] {
        auto *t = new Transcriber(QCoreApplication::instance());
        t->setStopWait(0ms);
        // Load the model before anything is timed.
        const QString silence = QDir(workDir().path()).filePath("silence.wav");
        // Writes 0.3 s of 16 kHz, mono, 16-bit audio from no input. Dither is off, so the samples
        // are true silence. BM_PocketsphinxContinuous reads the same file later.
        QProcess sox;
        const QStringList arguments { "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", silence,
            "trim", "0", "0.3" };
        sox.start("sox", arguments);
        sox.waitForFinished();
        runTranscriber(*t, silence, false);
        return t;
    }();
    return *instance;
}

// One whole pass as fast as the file can be read. It reports its own wall time, as the benchmark
// is registered with manual time. The counters describe this pass, while g_transcriber keeps the
// best over all rounds.
void BM_Transcriber(benchmark::State &state)
{
    Run run;
    for (auto _ : state) {
        run = runTranscriber(transcriber(), g_recording->path, false);
        keepFastest(g_transcriber, run);
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["rtf_wall"] = run.wallSeconds / g_recording->duration;
    state.counters["rtf_cpu"] = run.cpuSeconds / g_recording->duration;
    state.counters["wer"] = wordErrorRate(g_recording->text, run.text);
}

void BM_PocketsphinxContinuous(benchmark::State &state)
{
    // Its model loading, measured on a moment of silence, is left out as it is for ours.
    const QString silence = QDir(workDir().path()).filePath("silence.wav");
    // Needs the file that transcriber() writes, which is why main calls that first. Measured anew
    // in each round, outside the timed loop.
    const Run startup = runContinuous(silence);
    Run run;
    for (auto _ : state) {
        run = runContinuous(g_recording->path);
        // Subtracted before keepFastest, so runs are compared on net figures: 9.0 s with a 1.5 s
        // startup counts as 7.5 s.
        run.wallSeconds -= startup.wallSeconds;
        run.cpuSeconds -= startup.cpuSeconds;
        keepFastest(g_continuous, run);
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["rtf_wall"] = run.wallSeconds / g_recording->duration;
    state.counters["rtf_cpu"] = run.cpuSeconds / g_recording->duration;
    state.counters["wer"] = wordErrorRate(g_recording->text, run.text);
}

// Plays the recording at its own pace, so a pass lasts about as long as the recording. It serves
// the latency figures; its wall time says nothing about speed.
void BM_TranscriberLive(benchmark::State &state)
{
    for (auto _ : state) {
        g_live = runTranscriber(transcriber(), g_recording->path, true);
        state.SetIterationTime(g_live->wallSeconds);
    }
    // Sorts a copy; g_live keeps arrival order.
    QList<double> latencies = g_live->latencies;
    std::sort(latencies.begin(), latencies.end());
    // The added one stands for the last final, whose latency runTranscriber took out.
    state.counters["finals"] = double(latencies.size() + 1);
    if (!latencies.isEmpty()) {
        state.counters["latency_median_s"] = latencies[latencies.size() / 2];
        state.counters["latency_max_s"] = latencies.back();
    }
    state.counters["wer"] = wordErrorRate(g_recording->text, g_live->text);
}

// Benchmarks run in the order of registration, so registering the pair once per round alternates
// the two programs and spreads a busy spell over both. Five rounds make ten entries, then the live
// one. Manual time makes the library use the seconds given to SetIterationTime.
void registerBenchmarks()
{
    for (int round = 0; round < rounds; ++round) {
        benchmark::RegisterBenchmark("BM_Transcriber", BM_Transcriber)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PocketsphinxContinuous", BM_PocketsphinxContinuous)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_TranscriberLive", BM_TranscriberLive)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags, such as a filter, out of the arguments before anything is
    // registered or run.
    benchmark::Initialize(&argc, argv);
    try {
        g_recording = makeRecording(workDir().path());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot make the recording: %s\n", e.what());
        return 1;
    }
    transcriber(); // loads the model and writes the moment of silence
    registerBenchmarks();
    std::printf("recording: %.1f s, %lld words\n", g_recording->duration,
        static_cast<long long>(SpeechSamples::words(g_recording->text).size()));
    try {
        // A failed run throws out of the benchmark function and is caught here, so no summary is
        // printed from incomplete rounds.
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();

    // A ratio needs both sides; with one filtered out the block is skipped.
    if (g_transcriber && g_continuous) {
        std::printf("\nfastest of %d runs each\n", rounds);
        // Both sides are divided by the same duration, so the ratio is that of the CPU seconds:
        // 6.6 s against 6.0 s is 1.1, just at the limit given.
        printRatio("real-time factor (CPU), Transcriber / pocketsphinx_continuous",
            { g_transcriber->cpuSeconds / g_recording->duration, "" },
            { g_continuous->cpuSeconds / g_recording->duration, "" }, 1.1);
        // Wall times are printed for information and have no limit, since they shift with the
        // machine's other work.
        std::printf("real-time factor (wall): Transcriber %.3f, pocketsphinx_continuous %.3f, "
                    "ratio %.2fx\n",
            g_transcriber->wallSeconds / g_recording->duration,
            g_continuous->wallSeconds / g_recording->duration,
            g_transcriber->wallSeconds / g_continuous->wallSeconds);
        std::printf("word error rate: Transcriber %.1f %%, pocketsphinx_continuous %.1f %%\n",
            100 * wordErrorRate(g_recording->text, g_transcriber->text),
            100 * wordErrorRate(g_recording->text, g_continuous->text));
    }
    if (g_live && !g_live->latencies.isEmpty()) {
        QList<double> latencies = g_live->latencies;
        // After sorting, the middle element is the median and the last one the longest delay,
        // which is held against 0.8 s below.
        std::sort(latencies.begin(), latencies.end());
        std::printf("end of speech to final (real time, %lld phrases): median %.2f s; word error "
                    "rate %.1f %%\n",
            static_cast<long long>(latencies.size()), latencies[latencies.size() / 2],
            100 * wordErrorRate(g_recording->text, g_live->text));
        printFigure("end of speech to final, longest", { latencies.back(), "s" }, 0.8);
    }
    return 0;
}
