// Peak memory against what is kept, where outside input decides how much there is. Each
// figure is the rise of VmHWM over VmRSS just before the work (after malloc_trim, with the
// high-water mark reset), so it counts every byte the work made resident.
//
// - An examiner request over HTTP, its reply served by bench_replyserver (a process of its own)
//   in small pieces, as a slow network drips it: a long reply of short deltas, one of long
//   deltas, one huge event, a huge error body. Goal: within 2x the largest reply accepted
//   (MessageStream::maxReplyBytes), whatever the server sends.
// - The materials of a deck of 20 slides of 60 MB of text each (2.4 MB zipped). Goal: within
//   2x the largest materials text kept (KnowledgeBase::maxMaterialsCharacters, in UTF-16).
// - The session store's start-up on a folder of session files just under the size cap.
//   Goal: within 2x the most session data the store reads at start-up
//   (SessionStore::maxSessionBytesInAll), however many such files the folder holds.

#include "awaittask.h"
#include "claudeclient.h"
#include "fixturesessions.h"
#include "knowledgebase.h"
#include "messagestream.h"
#include "sessionfile.h"
#include "sessionstore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double mib = 1024.0 * 1024.0;

qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later).
bool resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

struct Case
{
    const char *name;
    QStringList serverArguments;
    double replyBytes; // the body the server sends
    bool accepted;
};

const std::vector<Case> &cases()
{
    // The accepted ones come as close to a bound as they can: the whole stream, or the text.
    static const std::vector<Case> all {
        { "15 MB of 4-character deltas", { "stream", "15000000", "4", "viva" }, 15e6, true },
        { "3.9 M characters in 1000-character deltas", { "stream", "4290000", "1000", "viva " },
            4.29e6, true },
        { "3.9 M characters with dashes, 1000-byte deltas",
            { "stream", "4290000", "1000", "viva \u2014 " }, 4.29e6, true },
        { "dripped 16 MB, 16000-character deltas", { "stream", "16000000", "16000", "viva " }, 16e6,
            false },
        { "one 32 MiB event", { "event", "33554432" }, 33554432, false },
        { "a 64 MiB error body", { "error", "67108864" }, 67108864, false },
    };
    return all;
}

// One line of the summary: the median peak of a case against the bound it is held to.
struct Goal
{
    std::vector<double> peaks; // MiB, one per repetition
    std::string bound; // what the peak is measured against
    double boundMiB = 0;
};
std::map<std::string, Goal> goals;

void record(const std::string &name, double peak, const std::string &bound, double boundMiB)
{
    Goal &goal = goals[name];
    goal.peaks.push_back(peak);
    goal.bound = bound;
    goal.boundMiB = boundMiB;
}

// Runs work once with the high-water mark reset; the rise in MiB, or a negative on failure.
template <typename F> double peakOf(F work)
{
    if (!resetPeak())
        return -1;
    const qint64 before = statusKiB("VmRSS");
    work();
    return double(statusKiB("VmHWM") - before) * 1024 / mib;
}

void replyPeak(benchmark::State &state)
{
    const Case &c = cases().at(size_t(state.range(0)));
    state.SetLabel(c.name);
    QProcess server;
    server.start(QStringLiteral(REPLY_SERVER), c.serverArguments);
    if (!server.waitForReadyRead(10000)) {
        state.SkipWithError("the reply server did not start");
        return;
    }
    const QByteArray port = server.readLine().trimmed();
    qputenv("ANTHROPIC_BASE_URL", "http://127.0.0.1:" + port);
    ClaudeClient client(
        QStringLiteral("sk-bench"), QStringLiteral("claude-test"), QStringLiteral("api"), {}, {});
    const QJsonObject body { { "max_tokens", 64000 },
        { "messages",
            QJsonArray { QJsonObject { { "role", "user" }, { "content", "Mark it." } } } } };
    double peak = 0;
    for (auto _ : state) {
        std::optional<TaskOutcome<ClaudeClient::Response>> outcome;
        peak = peakOf(
            [&] { outcome = awaitTask(client.send(body, false), std::chrono::minutes(2)); });
        if (peak < 0) {
            state.SkipWithError("cannot reset VmHWM (/proc/self/clear_refs)");
            break;
        }
        if (c.accepted != outcome->ok()) {
            state.SkipWithError(outcome->ok() ? "accepted" : qPrintable(outcome->error));
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
    record(std::string(c.name) + (c.accepted ? " (accepted, " : " (refused, ")
            + std::to_string(int(c.replyBytes / mib + 0.5)) + " MiB)",
        peak, "largest reply accepted", double(MessageStream::maxReplyBytes) / mib);
    state.counters["peak_MiB"] = peak;
    state.counters["reply_MiB"] = c.replyBytes / mib;
    server.kill();
    server.waitForFinished();
}

// 20 slides of 60 MB of text each, deflated to a few MB.
QString hostileDeck(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("deck.pptx"));
    if (QFile::exists(path))
        return path;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    const QByteArray text(1 << 20, 'x');
    for (int slide = 1; slide <= 20; ++slide) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly,
                QuaZipNewInfo(QStringLiteral("ppt/slides/slide%1.xml").arg(slide)), nullptr, 0,
                Z_DEFLATED, 9))
            return {};
        entry.write("<p:sld><a:p><a:t>");
        for (int mb = 0; mb < 60; ++mb)
            entry.write(text);
        entry.write("</a:t></a:p></p:sld>");
        entry.close();
    }
    zip.close();
    return zip.getZipError() == 0 ? path : QString();
}

void hostileMaterials(benchmark::State &state)
{
    static QTemporaryDir dir;
    const QString deck = hostileDeck(dir);
    if (deck.isEmpty()) {
        state.SkipWithError("the deck cannot be written");
        return;
    }
    state.SetLabel(
        QStringLiteral("deck of %1 MB").arg(QFileInfo(deck).size() / 1e6, 0, 'f', 1).toStdString());
    double peak = 0;
    qsizetype kept = 0;
    for (auto _ : state) {
        peak = peakOf([&] { kept = KnowledgeBase::combinedText({ deck }).size(); });
    }
    record("20 slides of 60 MB of text", peak, "largest materials text kept",
        double(KnowledgeBase::maxMaterialsCharacters) * 2 / mib);
    state.counters["peak_MiB"] = peak;
    state.counters["kept_characters"] = double(kept);
}

// A session file of about `bytes`: a long transcript, as a session Kestova writes, only longer.
QByteArray largeSession(qint64 bytes)
{
    VivaSession session = FixtureSessions::make(QStringLiteral("Large"), 1, VivaPhase::finished);
    const TranscriptSegment segment = session.transcript.first();
    const qint64 perSegment = SessionFile::encode(session).size() / 12;
    while (SessionFile::encode(session).size() < bytes - 4 * perSegment) {
        const qsizetype more
            = qsizetype((bytes - SessionFile::encode(session).size()) / perSegment);
        for (qsizetype i = 0; i < std::max<qsizetype>(more * 9 / 10, 1); ++i) {
            TranscriptSegment next = segment;
            next.id = QUuid::createUuid();
            session.transcript.append(next);
        }
    }
    return SessionFile::encode(session);
}

// The folder holds `files` session files of just under the size cap, each of its own id.
void storeStartUp(benchmark::State &state)
{
    const int files = int(state.range(0));
    QTemporaryDir dir;
    static const QByteArray large = largeSession(SessionStore::maxSessionFileSize - (64 << 10));
    const QByteArray id = VivaSession {}.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray stored
        = SessionFile::decode(large).id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    for (int i = 0; i < files; ++i) {
        const QByteArray own
            = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        const QString folder = dir.filePath(QStringLiteral("Sessions/") + QString::fromLatin1(own));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/session.json"));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QByteArray(large).replace(stored, own)) < 0) {
            state.SkipWithError("the sessions cannot be written");
            return;
        }
    }
    Q_UNUSED(id);
    state.SetLabel(QStringLiteral("%1 files of %2 MiB")
                       .arg(files)
                       .arg(large.size() / mib, 0, 'f', 1)
                       .toStdString());
    double peak = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        peak = peakOf([&] {
            SessionStore store(dir.path());
            listed = store.sessions().size();
        });
    }
    record(std::to_string(files) + " session files of "
            + std::to_string(int(large.size() / mib + 0.5)) + " MiB",
        peak, "most session data read", double(SessionStore::maxSessionBytesInAll) / mib);
    state.counters["peak_MiB"] = peak;
    state.counters["listed"] = double(listed);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

BENCHMARK(replyPeak)
    ->DenseRange(0, int(cases().size()) - 1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(hostileMaterials)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(storeStartUp)
    ->Arg(1)
    ->Arg(3)
    ->Arg(40)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    for (const auto &[name, goal] : goals) {
        const double peak = median(goal.peaks);
        const double ratio = peak / goal.boundMiB;
        std::printf("%s: peak %.1f MiB / %s %.1f MiB = %.2f (goal 2.0: %s)\n", name.c_str(), peak,
            goal.bound.c_str(), goal.boundMiB, ratio, ratio <= 2.0 ? "met" : "not met");
    }
    return 0;
}
