// Recognition with and without the bias towards the student's materials, side by side: word
// error rate and CPU on (a) sentences that use the materials' words (spoken in other sentences
// than the materials') and (b) speech unrelated to the materials (the library's test clips).
// Goals: (a) at least 10 points fewer word errors, (b) at most 2 points more, CPU at most 1.2x.

#include "awaittask.h"
#include "ratioreporter.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

const QString testData = QStringLiteral("/usr/share/pocketsphinx/test/data");

const QStringList ownSentences { "we stored every artefact in postgres",
    "the kanban board improved usability for the team", "the model generalised well to new users",
    "each sprint ended with a usability review", "the postgres backup ran every night",
    "we moved the artefact list onto the kanban wall",
    "the findings generalised to the second site", "usability problems were logged as tickets" };

const QString materials = QStringLiteral(
    "Usability Study of a Kanban Workflow\n\n"
    "Our usability study looked at how the team used the kanban board. Each design artefact was "
    "kept in a postgres database, one table per artefact. The approach generalised to two other "
    "teams. Usability scores rose after the kanban change.\n\n"
    "Method. We ran sprints of two weeks. At the end of a sprint the team held a review. "
    "Tickets were written for every problem found. The postgres schema was backed up nightly.\n\n"
    "Results. The findings generalised across sites, and the usability of the board was rated "
    "highly. The kanban wall replaced the old list. Each artefact had an owner.");

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Result
{
    double wer = 0;
    double cpu = 0; // seconds of decoding, the start excluded
};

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
        if (!started.ok())
            throw std::runtime_error(started.error.toStdString());
        if (i == 0) {
            awaitTask(transcriber.stop());
            continue;
        }
    }
    const double before = cpuSeconds();
    if (!ended.wait(600000))
        throw std::runtime_error("the recording did not end");
    const double cpu = cpuSeconds() - before;
    awaitTask(transcriber.stop());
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
        QList<SpeechSamples::Clip> other;
        for (const char *id : { "0870", "0880", "0890", "0920", "0930" }) {
            const QString name = QStringLiteral("sense_and_sensibility_01_austen_64kb-%1").arg(id);
            SpeechSamples::Clip clip;
            clip.path = testData + QStringLiteral("/librivox/") + name + QStringLiteral(".wav");
            clip.text = SpeechSamples::librivoxText(name);
            clip.duration = double(SpeechSamples::readWav(clip.path).size()) / 16000.0;
            other << clip;
        }
        const SpeechSamples::Clip b = SpeechSamples::compose(
            dir.path(), "other", other, QList<double>(other.size(), 1.0), 1.0);

        Transcriber transcriber;
        transcriber.setStopWait(std::chrono::milliseconds(0));
        std::printf("%-34s %10s %10s %10s %10s %8s\n", "", "WER plain", "WER bias", "CPU plain",
            "CPU bias", "CPU x");
        struct Case
        {
            const char *label;
            const SpeechSamples::Clip &clip;
            double werGoal; // the most the bias may change the word errors, in points
        };
        std::vector<std::pair<Case, std::pair<Result, Result>>> results;
        for (const Case &c : { Case { "(a) own sentences, their materials", a, -10 },
                 Case { "(b) unrelated speech", b, 2 } }) {
            const Result plain = recognise(transcriber, c.clip, {});
            const Result biased = recognise(transcriber, c.clip, materials);
            std::printf("%-34s %9.1f%% %9.1f%% %9.2fs %9.2fs %7.2fx\n", c.label, 100 * plain.wer,
                100 * biased.wer, plain.cpu, biased.cpu, biased.cpu / plain.cpu);
            results.push_back({ c, { plain, biased } });
        }
        for (const auto &[c, result] : results) {
            const auto &[plain, biased] = result;
            const std::string label = c.label;
            printDifference(label + ", word errors with bias - without", { 100 * biased.wer, "%" },
                { 100 * plain.wer, "%" }, c.werGoal);
            printRatio(
                label + ", CPU with bias / without", { biased.cpu, "s" }, { plain.cpu, "s" }, 1.2);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
