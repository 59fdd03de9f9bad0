// Recognition with and without the bias towards the student's materials, side by side: word
// error rate and CPU on (a) sentences that use the materials' words (spoken in other sentences
// than the materials') and (b) speech unrelated to the materials (the library's test clips).
// Goals: (a) at least 10 points fewer word errors, (b) at most 2 points more, CPU at most 1.2x.
// The CPU figures are medians of repetitions (5, or the number given as the first argument),
// the runs with and without the bias taking turns so that both see the same load.

#include "awaittask.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {


const QStringList &ownSentences = SpeechSamples::termSentences;

const QString materials = QStringLiteral(
    "Usability Study of a Kanban Workflow\n\n"
    "Our usability study looked at how the team used the kanban board. Each design artefact was "
    "kept in a postgres database, one table per artefact. The approach generalised to two other "
    "teams. Usability scores rose after the kanban change.\n\n"
    "Method. We ran sprints of two weeks. At the end of a sprint the team held a review. "
    "Tickets were written for every problem found. The postgres schema was backed up nightly.\n\n"
    "Results. The findings generalised across sites, and the usability of the board was rated "
    "highly. The kanban wall replaced the old list. Each artefact had an owner.");

// User plus system time of the whole process, worker threads included, so decoding off the main
// thread is counted. Child processes are not. For example, 2 s and 500000 µs of user time with
// 0.25 s of system time gives 2.75.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A measured value and its unit as printed.
struct Figure
{
    double value = 0;
    std::string unit;
};

std::string text(const Figure &figure)
{
    char number[64];
    std::snprintf(
        number, sizeof number, "%.*f", std::fabs(figure.value) >= 10 ? 1 : 2, figure.value);
    return figure.unit.empty() ? number : number + (' ' + figure.unit);
}

// NAME: A / B = R (goal G: met|not met)
void printRatio(const std::string &name, const Figure &a, const Figure &b, double goal)
{
    const double r = b.value != 0 ? a.value / b.value : INFINITY;
    std::printf("%s: %s / %s = %.2fx (goal %.2fx: %s)\n", name.c_str(), text(a).c_str(),
        text(b).c_str(), r, goal, r <= goal ? "met" : "not met");
}

// NAME: A - B = D (goal G: met|not met), D and G in A's unit.
void printDifference(const std::string &name, const Figure &a, const Figure &b, double goal)
{
    const double d = a.value - b.value;
    std::printf("%s: %s - %s = %s (goal %s: %s)\n", name.c_str(), text(a).c_str(), text(b).c_str(),
        text({ d, a.unit }).c_str(), text({ goal, a.unit }).c_str(), d <= goal ? "met" : "not met");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result
{
    // A fraction, scaled only when printed: 0.125 appears as 12.5%.
    double wer = 0;
    double cpu = 0; // seconds of decoding, the start excluded
};

// Leaves the transcriber stopped and without a callback, so main() can pass the same object in
// again for the next run. An empty bias gives the plain run.
Result recognise(Transcriber &transcriber, const SpeechSamples::Clip &clip, const QString &bias)
{
    QStringList finals;
    transcriber.onFinal = [&](double, double, const QString &text) { finals << text; };
    transcriber.setSourceDescription(
        QStringLiteral("filesrc location=\"%1\" ! wavparse").arg(clip.path));
    QSignalSpy ended(&transcriber, &Transcriber::audioEnded);
    // A first start prepares the model (and its bias); the one measured reuses it.
    for (int i = 0; i < 2; ++i) {
        const TaskOutcome<void> started
            = awaitTask(transcriber.start("en-GB", {}, Transcriber::Clock::now(), bias));
        // Turns a failed outcome into an exception, so that no row is printed from a run that
        // never started.
        if (!started.ok())
            throw std::runtime_error(started.error.toStdString());
        if (i == 0) {
            awaitTask(transcriber.stop());
            continue;
        }
    }
    const double before = cpuSeconds();
    // Waiting turns the event loop for up to 600000 ms, ten minutes. The CPU reading that follows
    // therefore covers the recording up to its end but not the stop.
    if (!ended.wait(600000))
        throw std::runtime_error("the recording did not end");
    const double cpu = cpuSeconds() - before;
    awaitTask(transcriber.stop());
    // The callback refers to the local list of finals, so it must not outlive this call.
    transcriber.onFinal = nullptr;
    return { SpeechSamples::wordErrorRate(clip.text, finals.join(u' ')), cpu };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    try {
        QList<SpeechSamples::Clip> own;
        for (qsizetype i = 0; i < ownSentences.size(); ++i)
            own << SpeechSamples::synthesise(
                dir.path(), QStringLiteral("own%1").arg(i), ownSentences[i]);
        const SpeechSamples::Clip a
            = SpeechSamples::compose(dir.path(), "own", own, QList<double>(own.size(), 1.0), 1.0);
        const QList<SpeechSamples::Clip> other = SpeechSamples::librivoxClips();
        const SpeechSamples::Clip b = SpeechSamples::compose(
            dir.path(), "other", other, QList<double>(other.size(), 1.0), 1.0);

        const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
        struct Case
        {
            std::string label;
            SpeechSamples::Clip clip;
            double werGoal; // the most the bias may change the word errors, in points
            std::vector<Result> plain;
            std::vector<Result> biased;
        };
        std::vector<Case> cases { { "(a) own sentences, their materials", a, -10, {}, {} },
            { "(b) unrelated speech", b, 2, {}, {} } };

        Transcriber transcriber;
        transcriber.setStopWait(std::chrono::milliseconds(0));
        for (int i = 0; i < repetitions; ++i) {
            for (Case &c : cases) {
                // Each goes first in every other repetition.
                const bool biasFirst = i % 2 == 1;
                if (biasFirst)
                    c.biased.push_back(recognise(transcriber, c.clip, materials));
                c.plain.push_back(recognise(transcriber, c.clip, {}));
                if (!biasFirst)
                    c.biased.push_back(recognise(transcriber, c.clip, materials));
            }
        }
        const auto medianOf = [](const std::vector<Result> &results, double Result::*field) {
            std::vector<double> values;
            for (const Result &result : results)
                values.push_back(result.*field);
            return median(values);
        };
        for (const Case &c : cases) {
            printDifference(c.label + ", word errors with bias - without",
                { 100 * medianOf(c.biased, &Result::wer), "%" },
                { 100 * medianOf(c.plain, &Result::wer), "%" }, c.werGoal);
            printRatio(c.label + ", CPU with bias / without",
                { medianOf(c.biased, &Result::cpu), "s" }, { medianOf(c.plain, &Result::cpu), "s" },
                1.2);
        }
        std::fflush(stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
