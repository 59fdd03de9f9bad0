/*
 * Collects times while the benchmark library reports its runs and compares them once at the end.
 * runWithRatios sets the library up and runs everything through a RatioReporter; ReportRuns files
 * each time under the benchmark's full name, and Finalize looks up the pairs by those names.
 */
#pragma once

// A console reporter that also prints how many times slower each benchmark is than a named
// baseline, and by how much, so a run shows "ours vs plain" side by side.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // pairs of (benchmark name, baseline name)
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : m_pairs(std::move(pairs))
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // A run without iterations has no time per iteration to store.
            if (run.iterations > 0) {
                // A later run of the same name overwrites the earlier one.
                m_perIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
                m_units[run.benchmark_name()] = benchmark::GetTimeUnitString(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[name, baseline] : m_pairs) {
            const auto a = m_perIteration.find(name);
            const auto b = m_perIteration.find(baseline);
            // A filter may have left out either side, and a baseline of zero cannot be divided by.
            if (a == m_perIteration.end() || b == m_perIteration.end() || b->second <= 0)
                continue;
            std::printf(
                "ratio %s / %s = %.2fx\n", name.c_str(), baseline.c_str(), a->second / b->second);
            // Times are stored in each benchmark's own unit, so they are subtracted only if the
            // units match: 150 ns against 100 ns prints 1.50x and 50.00 ns.
            if (m_units[name] == m_units[baseline])
                std::printf("difference %s - %s = %.2f %s\n", name.c_str(), baseline.c_str(),
                    a->second - b->second, m_units[name].c_str());
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_perIteration;
    std::map<std::string, std::string> m_units;
};

inline int runWithRatios(
    int argc, char **argv, std::vector<std::pair<std::string, std::string>> pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
