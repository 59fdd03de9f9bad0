// Peak memory of one examiner request over HTTP, against the size of the reply, with the reply
// served by bench_replyserver (a process of its own) in small pieces, as a slow network drips
// it. Goal: the peak stays within 2x the largest reply the client accepts
// (MessageStream::maxReplyBytes), whatever the server sends: a long reply of short deltas, one
// of long deltas, one huge event, a huge error body. The peak is the rise of VmHWM over VmRSS
// just before the request (after malloc_trim, with the high-water mark reset), so it counts
// every byte the request made resident, the Qt network stack's included.

#include "awaittask.h"
#include "claudeclient.h"
#include "messagestream.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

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

std::map<std::string, std::vector<double>> peaks; // MiB per case, one per repetition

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
        if (!resetPeak()) {
            state.SkipWithError("cannot reset VmHWM (/proc/self/clear_refs)");
            break;
        }
        const qint64 before = statusKiB("VmRSS");
        auto outcome = awaitTask(client.send(body, false), std::chrono::minutes(2));
        const qint64 high = statusKiB("VmHWM");
        peak = double(high - before) * 1024 / mib;
        if (c.accepted != outcome.ok()) {
            state.SkipWithError(outcome.ok() ? "accepted" : qPrintable(outcome.error));
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
    peaks[c.name].push_back(peak);
    state.counters["peak_MiB"] = peak;
    state.counters["reply_MiB"] = c.replyBytes / mib;
    server.kill();
    server.waitForFinished();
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double largest = double(MessageStream::maxReplyBytes) / mib;
    std::printf("\nlargest reply accepted: %.1f MiB\n", largest);
    for (const Case &c : cases()) {
        const auto found = peaks.find(c.name);
        if (found == peaks.end() || found->second.empty())
            continue;
        const double peak = median(found->second);
        std::printf("%s (%s, %.1f MiB): peak %.1f MiB / largest reply accepted %.1f MiB = %.2f"
                    " (goal 2.0: %s)\n",
            c.name, c.accepted ? "accepted" : "refused", c.replyBytes / mib, peak, largest,
            peak / largest, peak / largest <= 2.0 ? "met" : "not met");
    }
    return 0;
}
